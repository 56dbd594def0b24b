// The reports: one line per host bitness then one per problem, and JSON that keeps paths intact.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "check/report.h"

namespace corvane::check {
namespace {

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstringstream in(text);
    for (std::wstring line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Facts SomeFacts() {
    Facts f;
    f.checkVersion = L"1.0.0.1";
    f.ownBitness = 64;
    f.windows64 = true;
    return f;
}

TEST(TextReportTest, OneLinePerHostThenEachProblemWithItsFix) {
    Diagnosis d;
    d.hosts = {
        {32, true, false, false, {L"C:\\x86\\Corvane.dll", false, false, false, Machine::Unknown, L"", L"", L"", L""}},
        {64, true, true, true, {L"C:\\x64\\Corvane.dll", true, true, true, Machine::X64, L"1.0.0.1", L"", L"", L""}}};
    d.problems = {{ProblemKind::DllMissing, 32, L"32-bit hosts cannot load Corvane: ...; register the x86 DLL",
                   L"C:\\Windows\\SysWOW64\\regsvr32.exe \"C:\\y\\Corvane.dll\""}};
    d.exitCode = 4;
    const auto lines = Lines(TextReport(SomeFacts(), d));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"corvane-check 1.0.0.1, 64-bit, on 64-bit Windows");
    EXPECT_EQ(lines[1], L"32-bit hosts: NOT WORKING (from the registry): C:\\x86\\Corvane.dll (missing)");
    EXPECT_EQ(lines[2], L"64-bit hosts: working (tried here): C:\\x64\\Corvane.dll, x64, version 1.0.0.1");
    EXPECT_EQ(lines[3], L"Problems (exit code 4):");
    EXPECT_EQ(lines[4], L"1. 32-bit hosts cannot load Corvane: ...; register the x86 DLL, as administrator: "
                        L"C:\\Windows\\SysWOW64\\regsvr32.exe \"C:\\y\\Corvane.dll\"");
}

TEST(TextReportTest, NoProblemAndNo64BitHostsOn32BitWindows) {
    Facts f = SomeFacts();
    f.windows64 = false;
    f.ownBitness = 32;
    f.wineVersion = L"10.0";
    Diagnosis d;
    d.hosts.resize(2);
    d.hosts[0] = {32, true, true, true, FileFacts{}};
    d.hosts[1] = {64, false, false, false, FileFacts{}};
    const auto lines = Lines(TextReport(f, d));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"corvane-check 1.0.0.1, 32-bit, on 32-bit Windows (Wine 10.0)");
    EXPECT_EQ(lines[1], L"32-bit hosts: working (tried here)");
    EXPECT_EQ(lines[2], L"64-bit hosts: none on 32-bit Windows");
    EXPECT_EQ(lines[3], L"No problem found: hosts of every bitness create Ombrith.Stavrel and call it by name.");
}

// Several commands follow one a line, indented; a fix for the user says it needs no elevation.
TEST(TextReportTest, SeveralCommandsOneALineAndWhoRunsThem) {
    Diagnosis d;
    d.hosts = {{32, true, true, false, {L"Corvane.dll", false, false, false, Machine::Unknown, L"", L"", L"", L""}},
               {64,
                true,
                false,
                false,
                {L"C:\\windows\\system32\\ole32.dll", true, true, true, Machine::X64, L"10.0.0.0", L"Microsoft",
                 L"Wine", L"Wine"}}};
    d.problems = {{ProblemKind::NothingRegistered, 0, L"nothing; register Corvane's DLLs", L"a 1\nb 2"},
                  {ProblemKind::UserDllMissing, 0, L"stale; remove that registration", L"reg delete X /f", true}};
    d.exitCode = 2;
    const auto lines = Lines(TextReport(SomeFacts(), d));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], L"32-bit hosts: NOT WORKING (tried here): Corvane.dll (a path without a folder)");
    EXPECT_EQ(lines[2], L"64-bit hosts: NOT WORKING (from the registry): C:\\windows\\system32\\ole32.dll, x64, "
                        L"version 10.0.0.0, Wine");
    EXPECT_EQ(lines[4], L"1. nothing; register Corvane's DLLs, as administrator:");
    EXPECT_EQ(lines[5], L"   a 1");
    EXPECT_EQ(lines[6], L"   b 2");
    EXPECT_EQ(lines[7], L"2. stale; remove that registration, as the current user, without administrator rights: "
                        L"reg delete X /f");
    const std::wstring json = JsonReport(SomeFacts(), d);
    EXPECT_NE(json.find(L"\"fix\": \"a 1\\nb 2\", \"asAdministrator\": true"), std::wstring::npos) << json;
    EXPECT_NE(json.find(L"\"fix\": \"reg delete X /f\", \"asAdministrator\": false"), std::wstring::npos) << json;
    EXPECT_NE(json.find(L"\"company\": \"Microsoft\", \"product\": \"Wine\""), std::wstring::npos) << json;
}

TEST(JsonReportTest, EscapesPathsAndQuotesAndNamesTheKind) {
    Facts f = SomeFacts();
    f.candidates = {{L"C:\\a \"b\"\\Corvane.dll", true, false, false, Machine::Unknown, L"", L"", L"", L""}};
    f.live.ran = true;
    f.live.create = {true, REGDB_E_CLASSNOTREG};
    Diagnosis d;
    d.problems = {{ProblemKind::WrongArchitecture, 64, L"tab\there", L"fix"}};
    d.exitCode = 5;
    const std::wstring json = JsonReport(f, d);
    EXPECT_NE(json.find(L"\"path\": \"C:\\\\a \\\"b\\\"\\\\Corvane.dll\""), std::wstring::npos) << json;
    EXPECT_NE(json.find(
                  L"{\"kind\": \"wrong-architecture\", \"exitCode\": 5, \"bitness\": 64, \"text\": \"tab\\there\""),
              std::wstring::npos)
        << json;
    EXPECT_NE(json.find(L"\"coCreateInstance\": \"0x80040154 (REGDB_E_CLASSNOTREG)\""), std::wstring::npos) << json;
    EXPECT_NE(json.find(L"\"getIDsOfNames\": null"), std::wstring::npos) << json;
    EXPECT_EQ(json.front(), L'{');
    EXPECT_EQ(json.substr(json.size() - 2), L"}\n");
}

}  // namespace
}  // namespace corvane::check
