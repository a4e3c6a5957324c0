// What the Windows process entry takes from the system: its parameters and its own path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendilox::platform::win32 {

// The parameters of the wide command line, converted to Windows-1250 and split as the program
// splits every Windows command line, without the program name. A character that the code page
// lacks is cp1250::kUnrepresentable, which the parameter checks refuse.
std::vector<std::string> CommandLineParams();

// The executable's own full path from GetModuleFileNameW; empty when the system does not tell it.
std::wstring ModulePath();

// The system's short (8.3) form of an existing path (GetShortPathNameW); empty when it has none.
std::wstring ShortPath(const std::wstring& path);

// The executable's path in Windows-1250, which the program needs exact to find its settings and
// write its result: the long path when every character converts, else the folder's short form
// (shortPath of the folder) before the file's own name, when both convert; nothing otherwise. An
// empty path stays empty.
std::optional<std::string> Cp1250Path(
    const std::wstring& path, const std::function<std::wstring(const std::wstring&)>& shortPath);

// The refusal of a run from a folder that Windows-1250 cannot name, naming the folder of path.
std::wstring UnnamableFolderText(std::wstring_view path);

}  // namespace vendilox::platform::win32
