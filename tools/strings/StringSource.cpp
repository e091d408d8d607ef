#include "tools/strings/StringSource.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/hiibuild/PackageList.h"

namespace stringsrc {

const EFI_GUID kEngineStringsListGuid = {0x6E3B9A21, 0x4C7D, 0x4F08, {0xB5, 0xA2, 0x91, 0xD3, 0xE8, 0xC4, 0x7F, 0x15}};

namespace {

[[noreturn]] void Fail(const std::string &File, size_t Line, const std::string &Why) {
  throw std::runtime_error(File + ":" + std::to_string(Line) + ": " + Why);
}

std::vector<std::string> SplitTabs(const std::string &Line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = Line.find('\t', start);
    out.push_back(Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Lines without their end-of-line characters, numbered from 1.
std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(Text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool IsSkipped(const std::string &Line) {
  size_t first = Line.find_first_not_of(" \t");
  return first == std::string::npos || Line[first] == '#';
}

bool ParseId(const std::string &Text, unsigned long *Id) {
  if (Text.empty()) return false;
  size_t used = 0;
  try {
    *Id = std::stoul(Text, &used, 0);
  } catch (const std::exception &) {
    return false;
  }
  return used == Text.size();
}

bool IsName(const std::string &Name) {
  if (Name.empty() || (Name[0] >= '0' && Name[0] <= '9')) return false;
  for (char c : Name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void AppendUtf8(std::string &Out, unsigned Cp) {
  if (Cp < 0x80) {
    Out.push_back(static_cast<char>(Cp));
  } else if (Cp < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
  }
}

}  // namespace

std::vector<hiibuild::StringTable::Language> ParseLanguages(const std::string &Text, const std::string &File) {
  std::vector<hiibuild::StringTable::Language> out;
  std::set<std::string> seen;
  std::vector<std::string> lines = Lines(Text);
  for (size_t n = 0; n < lines.size(); ++n) {
    if (IsSkipped(lines[n])) continue;
    std::vector<std::string> f = SplitTabs(lines[n]);
    if (f.size() != 2 || f[0].empty() || f[1].empty()) Fail(File, n + 1, "expected code<TAB>name");
    if (!seen.insert(f[0]).second) Fail(File, n + 1, "language " + f[0] + " listed twice");
    try {
      out.push_back({f[0], hiibuild::Utf8ToUcs2(f[1])});
      hiibuild::StringPackageWriter check(f[0]);
    } catch (const std::exception &e) {
      Fail(File, n + 1, e.what());
    }
  }
  if (out.empty()) Fail(File, lines.size(), "no language");
  return out;
}

std::string Unescape(const std::string &Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= Text.size()) throw std::runtime_error("escape at the end of the text");
    switch (Text[i]) {
      case 'r': out.push_back('\r'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'u': {
        if (i + 4 >= Text.size()) throw std::runtime_error("\\u needs four hex digits");
        unsigned cp = 0;
        for (int k = 1; k <= 4; ++k) {
          char h = Text[i + k];
          int v = (h >= '0' && h <= '9') ? h - '0'
                  : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                  : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                           : -1;
          if (v < 0) throw std::runtime_error("\\u needs four hex digits");
          cp = cp * 16 + static_cast<unsigned>(v);
        }
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) throw std::runtime_error("\\u of NUL or a surrogate");
        AppendUtf8(out, cp);
        i += 4;
        break;
      }
      default:
        throw std::runtime_error(std::string("unknown escape \\") + Text[i]);
    }
  }
  return out;
}

void ParseStrings(const std::string &Text, const std::string &File, hiibuild::StringTable *Table,
                  std::vector<NamedId> *Names) {
  std::set<std::string> names;
  for (const NamedId &n : *Names) names.insert(n.Name);
  std::vector<std::string> lines = Lines(Text);
  for (size_t n = 0; n < lines.size(); ++n) {
    if (IsSkipped(lines[n])) continue;
    std::vector<std::string> f = SplitTabs(lines[n]);
    if (f.size() < 2) Fail(File, n + 1, "expected id<TAB>English text");
    std::string id_text = f[0];
    std::string name;
    size_t colon = id_text.find(':');
    if (colon != std::string::npos) {
      name = id_text.substr(colon + 1);
      id_text = id_text.substr(0, colon);
      if (!IsName(name)) Fail(File, n + 1, "bad name '" + name + "'");
      if (!names.insert(name).second) Fail(File, n + 1, "name " + name + " used twice");
    }
    unsigned long id = 0;
    if (!ParseId(id_text, &id) || id < 2 || id > 0xFFFF) Fail(File, n + 1, "bad string id '" + id_text + "'");
    if (Table->Text(static_cast<EFI_STRING_ID>(id), Table->Languages()[0].Code)) {
      Fail(File, n + 1, "string id " + id_text + " defined twice");
    }
    try {
      Table->Set(static_cast<EFI_STRING_ID>(id), hiibuild::Utf8ToUcs2(Unescape(f[1])));
      for (size_t k = 2; k < f.size(); ++k) {
        if (f[k].empty()) continue;
        size_t eq = f[k].find('=');
        if (eq == std::string::npos || eq == 0) throw std::runtime_error("expected language=text, got '" + f[k] + "'");
        Table->Translate(static_cast<EFI_STRING_ID>(id), f[k].substr(0, eq),
                         hiibuild::Utf8ToUcs2(Unescape(f[k].substr(eq + 1))));
      }
    } catch (const std::exception &e) {
      Fail(File, n + 1, e.what());
    }
    if (!name.empty()) Names->push_back({name, static_cast<EFI_STRING_ID>(id)});
  }
}

std::string RenderHeader(const std::vector<NamedId> &Names) {
  std::string out =
      "// Generated by tools/strings (am4-strings) from resources/strings: do not edit.\n"
      "// The string ids of the system's own HII string packages.\n"
      "#ifndef RESOURCES_ENGINE_STRING_IDS_H\n"
      "#define RESOURCES_ENGINE_STRING_IDS_H\n\n"
      "#define STR_LANGUAGE_NAME 0x0001\n";
  for (const NamedId &n : Names) {
    char line[128];
    std::snprintf(line, sizeof(line), "#define %s 0x%04X\n", n.Name.c_str(), n.Id);
    out += line;
  }
  out += "\n#endif  // RESOURCES_ENGINE_STRING_IDS_H\n";
  return out;
}

hiibuild::Bytes BuildPackageList(const hiibuild::StringTable &Table) {
  return hiibuild::PackageList(kEngineStringsListGuid, Table.BuildPackages());
}

}  // namespace stringsrc
