// Applying a script resource of a module file: the test program's own REGISTRY 201.
#include <gtest/gtest.h>

#include "sandbox_key.h"
#include "server/registration/registrar/registrar.h"
#include "support/fake_platform.h"

namespace corvane::test {
namespace {

constexpr UINT kSandboxScript = 201;

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, n);
}

class ApplyResource : public testing::Test {
protected:
    HRESULT Apply(const std::wstring& module, UINT id, const wchar_t* type, BOOL reg) {
        ScriptRegistrar registrar(RegistrarSeams{platform, platform, RealModules()});
        EXPECT_EQ(registrar.AddVariable(L"Sandbox", sandbox.name().c_str()), S_OK);
        EXPECT_EQ(registrar.AddVariable(L"Module", L"C:\\O''Brien\\x.dll"), S_OK);
        platform.failAllocationsFrom = failFrom ? platform.allocations + failFrom : 0;
        const HRESULT hr = registrar.ApplyResource(module.c_str(), id, type, reg);
        platform.failAllocationsFrom = 0;
        return hr;
    }

    SandboxKey sandbox;
    FakePlatform platform;
    int failFrom = 0;  // fail the allocations of the apply from this one on
};

TEST_F(ApplyResource, RegistersAndUnregistersTheResourceScript) {
    ASSERT_EQ(Apply(ProgramPath(), kSandboxScript, L"REGISTRY", TRUE), S_OK);
    EXPECT_EQ(sandbox.Dump(),
              Sorted({KeyLine(L""), KeyLine(L"FromResource"), L"V FromResource|Count = REG_DWORD 0x00000007",
                      SzLine(L"FromResource", L"", L"C:\\O'Brien\\x.dll")}));
    ASSERT_EQ(Apply(ProgramPath(), kSandboxScript, L"registry", FALSE), S_OK);
    EXPECT_EQ(sandbox.Dump(), Tree{KeyLine(L"")});
    EXPECT_TRUE(platform.openKeys.empty());
}

TEST_F(ApplyResource, MissingModuleOrResourceGivesTheLoaderError) {
    // What the loader reports for a missing file differs between systems; the registrar passes
    // it on.
    const std::wstring missing = ProgramDirectory() + L"NoSuchModule.dll";
    ASSERT_EQ(::LoadLibraryExW(missing.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    const HRESULT loaderError = HRESULT_FROM_WIN32(::GetLastError());
    EXPECT_TRUE(FAILED(loaderError));
    EXPECT_EQ(Apply(missing, kSandboxScript, L"REGISTRY", TRUE), loaderError);
    EXPECT_EQ(Apply(ProgramPath(), 999, L"REGISTRY", TRUE), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(Apply(ProgramPath(), kSandboxScript, L"NOSUCHTYPE", TRUE),
              HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(ApplyResource, OutOfMemoryForTheTextWritesNothing) {
    failFrom = 1;
    EXPECT_EQ(Apply(ProgramPath(), kSandboxScript, L"REGISTRY", TRUE), E_OUTOFMEMORY);
    failFrom = 2;
    EXPECT_EQ(Apply(ProgramPath(), kSandboxScript, L"REGISTRY", TRUE), E_OUTOFMEMORY);
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_TRUE(platform.liveBlocks.empty());
}

}  // namespace
}  // namespace corvane::test
