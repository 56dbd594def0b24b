#include "support/registry_sandbox.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace corvane::test {

RegistrySandbox::RegistrySandbox(std::initializer_list<HKEY> keys)
    : path_(L"Software\\CorvaneSandbox\\" + TestKeyName()) {
    // A sandbox left by a test that was killed goes first. Every scratch key is made before
    // the first mapping, which would otherwise take HKEY_CURRENT_USER's place below.
    DeleteTree(HKEY_CURRENT_USER, path_);
    for (HKEY predefined : keys) {
        const std::wstring path = path_ + L"\\" + std::to_wstring(mappings_.size());
        Mapping mapping{predefined, {}};
        const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, mapping.scratch.put(), nullptr);
        if (status != ERROR_SUCCESS) {
            Fail("scratch key", status);
            return;
        }
        mappings_.push_back(std::move(mapping));
    }
    for (const Mapping& m : mappings_) {
        const LSTATUS status = ::RegOverridePredefKey(m.predefined, m.scratch.get());
        if (status != ERROR_SUCCESS) {
            Fail("mapping key", status, &m - mappings_.data());
            return;
        }
    }
    ok_ = true;
}

RegistrySandbox::~RegistrySandbox() { Undo(); }

void RegistrySandbox::Fail(const char* step, LSTATUS status, std::ptrdiff_t index) {
    ADD_FAILURE() << "registry sandbox: " << step << " " << (index < 0 ? mappings_.size() : index) << " failed with "
                  << status;
    Undo();
}

HKEY RegistrySandbox::scratch(HKEY predefined) const {
    for (const Mapping& m : mappings_)
        if (m.predefined == predefined) return m.scratch.get();
    return nullptr;
}

void RegistrySandbox::Undo() {
    for (Mapping& m : mappings_) ::RegOverridePredefKey(m.predefined, nullptr);
    mappings_.clear();
    // The shared parent, Software\CorvaneSandbox, stays: deleting it while it is empty races with
    // another test process creating its sandbox below it, whose create then fails with
    // ERROR_KEY_DELETED. It lives only in the build tree's prefix.
    DeleteTree(HKEY_CURRENT_USER, path_);
    ok_ = false;
}

}  // namespace corvane::test
