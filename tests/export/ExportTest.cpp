// Every shipped shared library exports exactly what its installed headers declare: each
// dynamic symbol it defines is a function, variable or class (its type information and
// virtual table) of those headers, and each function and variable they declare without a
// body is exported. The implementation's classes, nested ones included, and std template
// instances stay hidden.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ShippedLibraries.h"

// A failure names the library, not the bytes of its row.
void PrintTo(const ShippedLibrary& p_stLibrary, std::ostream* p_pOut) { *p_pOut << p_stLibrary.name; }

namespace {

// Names of the dynamic symbols a library defines, demangled, without parameter lists.
std::set<std::string> exportedNames(const std::string& library) {
    std::set<std::string> names;
    const std::string cmd = "nm -D --defined-only -C '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[8192];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // "<address> <type> <name>"
        const size_t first = text.find(' ');
        const size_t second = text.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string name = text.substr(second + 1);
        name = name.substr(0, name.find_first_of("([\n"));  // no parameters, no "[abi:cxx11]"
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

// A list as CMake passes it, separated by |.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, '|'))
        if (!item.empty()) items.push_back(item);
    return items;
}

// What a set of headers declares, as qualified names ("ns::Class::member").
struct Declared {
    std::set<std::string> names;     // functions and variables, any access
    std::set<std::string> required;  // public ones without a body, deleted or pure: defined by the library
    std::set<std::string> classes;   // classes and structs with a body
    std::set<std::string> privateFunctions;  // member functions declared private or protected
};

bool isIdentifier(const std::string& t) { return !t.empty() && (isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'); }
bool isOperatorName(const std::string& t) {
    return t.compare(0, 8, "operator") == 0 && (t.size() == 8 || !isalnum(static_cast<unsigned char>(t[8])));
}
bool isWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The tokens of a header: identifiers, numbers and single punctuation characters, without
// comments, preprocessor lines (continued ones included), literals' contents ("" stands for
// a literal) and the export marks. A scanner rather than regular expressions: std::regex
// recurses once per character and overflows the stack on a long comment.
std::vector<std::string> tokens(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    bool lineStart = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (lineStart && c == '#') {
            while (i < text.size() && !(text[i] == '\n' && text[i - 1] != '\\')) ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) i = text.size();
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            i = i == std::string::npos ? text.size() : i + 2;
        } else if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            ++i;
            out.push_back("\"\"");
            lineStart = false;
        } else {
            size_t j = i + 1;
            if (isWordChar(c))
                while (j < text.size() && (isWordChar(text[j]) || (isdigit(static_cast<unsigned char>(c)) && text[j] == '.')))
                    ++j;
            const std::string token = text.substr(i, j - i);
            if (token != "SENSOR_API" && token != "SENSOR_ONVIF_API") out.push_back(token);
            i = j;
            lineStart = false;
        }
    }
    return out;
}

// Reads declarations scope by scope: namespaces and classes are entered, function bodies,
// enumerations and initialisers skipped; template arguments and parameter lists count as
// one token each ("<>", "()").
class HeaderReader {
public:
    explicit HeaderReader(Declared& declared) : m_declared(declared) {}

    void read(const std::string& path) {
        const std::vector<std::string> t = tokens(path);
        std::vector<Scope> scopes;
        std::vector<std::string> stmt;
        for (size_t i = 0; i < t.size(); ++i) {
            const std::string& token = t[i];
            if (!scopes.empty() && scopes.back().kind == Scope::Block) {
                if (token == "{") scopes.push_back({Scope::Block, "", false});
                if (token == "}") scopes.pop_back();
                continue;
            }
            // An operator's name is one token ("operator==").
            if (!stmt.empty() && isOperatorName(stmt.back()) && token != "(" && !isIdentifier(token)) {
                stmt.back() += token;
                continue;
            }
            if (token == "(" || (token == "<" && !stmt.empty() && isIdentifier(stmt.back()))) {
                const std::string close = token == "(" ? ")" : ">";
                int depth = 0;
                for (; i < t.size(); ++i) {
                    if (t[i] == token) ++depth;
                    if (t[i] == close && --depth == 0) break;
                }
                stmt.push_back(token == "(" ? "()" : "<>");
                continue;
            }
            if (token == ":" && stmt.size() == 1 &&
                (stmt[0] == "public" || stmt[0] == "private" || stmt[0] == "protected")) {
                if (!scopes.empty()) scopes.back().open = stmt[0] == "public";
                stmt.clear();
                continue;
            }
            if (token == "}") {
                if (!scopes.empty()) scopes.pop_back();
                stmt.clear();
                continue;
            }
            if (token == "{") {
                scopes.push_back(enter(stmt, scopes));
                stmt.clear();
                continue;
            }
            if (token == ";") {
                declare(stmt, scopes);
                stmt.clear();
                continue;
            }
            stmt.push_back(token);
        }
    }

private:
    struct Scope {
        enum Kind { Namespace, Class, Transparent, Block } kind;
        std::string name;
        bool open;  // declarations here are public
    };

    static std::string qualified(const std::vector<Scope>& scopes, const std::string& name) {
        std::string out;
        for (const Scope& s : scopes)
            if (!s.name.empty()) out += s.name + "::";
        return out + name;
    }
    static bool publicHere(const std::vector<Scope>& scopes) {
        for (const Scope& s : scopes)
            if (!s.open) return false;
        return true;
    }

    Scope enter(const std::vector<std::string>& stmt, const std::vector<Scope>& scopes) {
        if (stmt.empty()) return {Scope::Block, "", false};
        if (stmt[0] == "namespace") return {Scope::Namespace, stmt.size() > 1 ? stmt[1] : "", true};
        if (stmt[0] == "extern" && stmt.size() == 2 && stmt[1] == "\"\"") return {Scope::Transparent, "", true};
        const bool function = std::find(stmt.begin(), stmt.end(), "()") != stmt.end();
        if (!function && stmt[0] != "enum" && stmt[0] != "template" && stmt[0] != "typedef") {
            for (size_t k = 0; k + 1 < stmt.size(); ++k) {
                if ((stmt[k] == "class" || stmt[k] == "struct") && isIdentifier(stmt[k + 1])) {
                    const bool isPublic = publicHere(scopes);
                    if (isPublic) m_declared.classes.insert(qualified(scopes, stmt[k + 1]));
                    return {Scope::Class, stmt[k + 1], stmt[k] == "struct"};
                }
            }
        }
        // A function defined here: declared, with its body in the header.
        if (function && stmt[0] != "template") record(stmt, scopes, false);
        return {Scope::Block, "", false};
    }

    void declare(const std::vector<std::string>& stmt, const std::vector<Scope>& scopes) {
        if (stmt.empty()) return;
        const std::string& first = stmt[0];
        if (first == "typedef" || first == "using" || first == "friend" || first == "static_assert" ||
            first == "template" || first == "class" || first == "struct" || first == "enum")
            return;
        const auto assign = std::find(stmt.begin(), stmt.end(), "=");
        const auto params = std::find(stmt.begin(), assign, "()");
        if (params != assign) {
            // "= delete", "= default" and "= 0" leave nothing for the library to define.
            record(stmt, scopes, assign == stmt.end());
            return;
        }
        const bool inClass = !scopes.empty() && scopes.back().kind == Scope::Class;
        const bool stored = std::find(stmt.begin(), stmt.end(), inClass ? "static" : "extern") != stmt.end();
        if (!stored) return;
        auto end = std::find(stmt.begin(), assign, "[");
        for (auto it = end; it != stmt.begin();) {
            --it;
            if (isIdentifier(*it)) {
                m_declared.names.insert(qualified(scopes, *it));
                if (publicHere(scopes)) m_declared.required.insert(qualified(scopes, *it));
                return;
            }
        }
    }

    // The function whose parameter list comes first in the statement.
    void record(const std::vector<std::string>& stmt, const std::vector<Scope>& scopes, bool required) {
        const size_t params = static_cast<size_t>(std::find(stmt.begin(), stmt.end(), "()") - stmt.begin());
        if (params == 0) return;
        std::string name = stmt[params - 1];
        if (!isIdentifier(name)) return;
        if (params > 1 && stmt[params - 2] == "~") name = "~" + name;
        static const std::set<std::string> kNotNames = {"int", "void", "char", "bool", "long", "short",
                                                         "unsigned", "signed", "float", "double", "decltype",
                                                         "sizeof", "alignas", "noexcept", "return"};
        if (kNotNames.count(name)) return;
        const std::string full = qualified(scopes, name);
        m_declared.names.insert(full);
        if (publicHere(scopes)) {
            if (required) m_declared.required.insert(full);
        } else if (!scopes.empty() && scopes.back().kind == Scope::Class) {
            m_declared.privateFunctions.insert(full);
        }
    }

    Declared& m_declared;
};

Declared declaredBy(const std::vector<std::string>& headers) {
    Declared declared;
    HeaderReader reader(declared);
    for (const std::string& header : headers) reader.read(header);
    return declared;
}

// A symbol that belongs to a class as a whole: its type information and virtual table,
// and the members the compiler declares (copy, move, destruction).
bool classSymbol(const std::string& name, const std::set<std::string>& classes) {
    for (const char* prefix : {"typeinfo for ", "typeinfo name for ", "vtable for ", "VTT for "}) {
        const std::string p(prefix);
        if (name.compare(0, p.size(), p) == 0) return classes.count(name.substr(p.size())) != 0;
    }
    const size_t scope = name.rfind("::");
    if (scope == std::string::npos || classes.count(name.substr(0, scope)) == 0) return false;
    const std::string cls = name.substr(0, scope);
    const std::string shortName = cls.substr(cls.rfind(':') == std::string::npos ? 0 : cls.rfind(':') + 1);
    const std::string member = name.substr(scope + 2);
    return member == shortName || member == "~" + shortName || member == "operator=";
}

class ShippedLibraryExports : public testing::TestWithParam<ShippedLibrary> {};

TEST_P(ShippedLibraryExports, MatchTheInstalledHeaders) {
    const ShippedLibrary& library = GetParam();
    const std::vector<std::string> headers = split(library.headers);
    ASSERT_FALSE(headers.empty()) << library.name << " has no installed header";
    const Declared declared = declaredBy(headers);
    ASSERT_FALSE(declared.required.empty()) << "no declaration was read from " << library.headers;
    const std::set<std::string> exported = exportedNames(library.path);
    ASSERT_FALSE(exported.empty()) << "nm gave no symbols for " << library.path;

    for (const std::string& name : exported) {
        EXPECT_TRUE(declared.names.count(name) || classSymbol(name, declared.classes))
            << library.name << " exports what no installed header declares: " << name;
    }
    for (const std::string& name : declared.required) {
        EXPECT_TRUE(exported.count(name)) << library.name << " does not export " << name
                                          << ", which its installed headers declare";
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLibraryExports, testing::ValuesIn(kShippedLibraries),
                         [](const testing::TestParamInfo<ShippedLibrary>& row) { return std::string(row.param.name); });

// The reader itself, on declarations of the kinds the headers hold: what a change of it
// must still tell apart.
TEST(ExportTest, TheHeaderReaderTellsDeclarationsFromDefinitions) {
    const std::string path = testing::TempDir() + "/export_reader_fixture.h";
    std::ofstream(path) << R"(
#define MACRO(x) \
    int notAFunction(x);
namespace outer {
class SENSOR_API Shown : public Base {
public:
    Shown();
    virtual ~Shown();
    Shown(const Shown&) = delete;
    bool operator==(const Shown& other) const;
    int inlined() const { return m_n; }
    virtual void pure() = 0;
    static int s_count;
    std::function<std::chrono::time_point()> clock;  // a member, no function
    class Hidden;
private:
    void helper();
    int m_n = f(2);
};
typedef int (Shown::*Handler)(int);
enum Mode : int { A = 1, B = call(2) };
template <typename T> void generic(T t);
SENSOR_API extern int g_level;
int free(const char* text = "a;b{");
}  // namespace outer
extern "C" { int entry(int channel, void* arg); }
)";
    const Declared d = declaredBy({path});
    EXPECT_EQ((std::set<std::string>{"outer::Shown::Shown", "outer::Shown::~Shown", "outer::Shown::operator==",
                                     "outer::Shown::s_count", "entry", "outer::g_level", "outer::free"}),
              d.required);
    for (const char* name : {"outer::Shown::inlined", "outer::Shown::pure", "outer::Shown::helper"})
        EXPECT_TRUE(d.names.count(name)) << name;
    EXPECT_EQ(std::set<std::string>{"outer::Shown"}, d.classes);
    EXPECT_EQ(std::set<std::string>{"outer::Shown::helper"}, d.privateFunctions);
}

// The controller keeps its implementation behind one pointer: no private member function
// in the installed header, so that none becomes ABI.
TEST(ExportTest, TheControllerDeclaresNoPrivateFunction) {
    for (const ShippedLibrary& library : kShippedLibraries) {
        if (std::string(library.name) != "sensordll") continue;
        const Declared declared = declaredBy(split(library.headers));
        ASSERT_TRUE(declared.required.count("ISensorController::setParameters"))
            << "the controller's header was not read";
        for (const std::string& name : declared.privateFunctions)
            EXPECT_NE(0u, name.rfind("ISensorController::", 0)) << "private member in the installed header: " << name;
    }
}

}  // namespace
