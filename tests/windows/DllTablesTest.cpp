// What the loaded DLL offers and needs, read from its own PE headers in
// memory: exactly the two entry points, and imports from DLLs that every
// Windows has. A GCC runtime or glew32.dll among them would be missing on a
// user's machine. (scripts/build-windows checks the same on the file.)

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "support/PluginHarness.h"

namespace {

struct Tables {
    std::set<std::string> exports;
    std::set<std::string> imports;  // DLL names in lower case
};

Tables tablesOf(HMODULE module)
{
    Tables tables;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& exportEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (exportEntry.Size != 0) {
        const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportEntry.VirtualAddress);
        const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
        for (DWORD i = 0; i < directory->NumberOfNames; ++i)
            tables.exports.insert(reinterpret_cast<const char*>(base + names[i]));
    }
    const IMAGE_DATA_DIRECTORY& importEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importEntry.Size != 0) {
        for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importEntry.VirtualAddress);
             entry->Name != 0; ++entry) {
            std::string name = reinterpret_cast<const char*>(base + entry->Name);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            tables.imports.insert(name);
        }
    }
    return tables;
}

bool isSystemDll(const std::string& name)
{
    return name == "kernel32.dll" || name == "msvcrt.dll" || name == "ucrtbase.dll" ||
           name.rfind("api-ms-win-crt-", 0) == 0 || name == "opengl32.dll";
}

TEST(DllTables, ExportsTheEntryPointsAndImportsSystemDllsOnly)
{
    testing_support::plugin();  // loaded
    HMODULE module = GetModuleHandleA(TEV_PLUGIN_PATH);
    ASSERT_NE(module, nullptr);
    const Tables tables = tablesOf(module);
    EXPECT_EQ(tables.exports, (std::set<std::string>{"SetLogCallback", "plugMain"}));
    ASSERT_FALSE(tables.imports.empty());
    EXPECT_TRUE(tables.imports.count("opengl32.dll"));
    for (const std::string& name : tables.imports)
        EXPECT_TRUE(isSystemDll(name)) << "imports " << name;
}

}  // namespace
