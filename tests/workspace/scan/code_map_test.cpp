/*
 * Checks, language by language, how source text becomes a list of code elements and how that list
 * becomes the printed map, one line per element with its kind, signature and line range. Text goes
 * through extract_code_map and then elements_to_code_map; map_text chains the two. Expected line
 * numbers start at 1 and follow the newlines inside each literal, so editing a literal shifts
 * them. The later tests press on limits: nesting depth, texts refused before parsing, shortened
 * names, and real files read from disk.
 */
#include "workspace/scan/code_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/repeated_text.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace tarn::workspace::scan {
namespace {

namespace fs = std::filesystem;
using tarn::testing::repeated;

// A failed extraction yields its message in place of a map, so refusals can be compared like maps,
// and a map that was expected but not produced shows the reason in the test output.
std::string map_text(std::string_view path, std::string_view language, std::string_view text) {
    auto elements = extract_code_map(path, language, text);
    return elements ? elements_to_code_map(*elements) : elements.error();
}

TEST(CodeMaps, PythonClassesNestTheirMethods) {
    const std::string text =
        "import os\n\nclass Job:\n    \"\"\"doc\"\"\"\n\n    def run(self, task):\n"
        "        return task\n\n\n\n@decorated\ndef main():\n    pass\n";
    const auto elements = extract_code_map("job.py", "python", text).value();
    EXPECT_EQ(elements_to_code_map(elements),
              "class: class Job [L3-7]\n  function: def run(self, task) [L6-7]\n"
              "function: def main() [L12-13]");
    // Three elements sit at the top level: import, class and main. The count of four also takes in
    // run, nested in the class. The import is extracted but has no line in the map above.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].type, "import");
    EXPECT_EQ(elements[0].name, "import os");
    EXPECT_EQ(count_code_elements(elements), 4u);
    EXPECT_EQ(elements[2].start_column, 0u);
}

TEST(CodeMaps, RustImplsHoldTheirFunctions) {
    const std::string text =
        "use std::collections::{HashMap, HashSet};\nmod inner {\n    pub struct Point { x: i32 "
        "}\n}\n"
        "trait Shape { fn area(&self) -> f64; }\nimpl Shape for Point {\n"
        "    fn area(&self) -> f64 {\n        0.0\n    }\n}\nenum Kind { A }\n";
    const auto elements = extract_code_map("lib.rs", "rust", text).value();
    // The struct inside mod inner is listed at the top level and the module gets no line. The
    // trait's area, which has no body, gets none either. The impl is titled by its type, Point,
    // not by the trait.
    EXPECT_EQ(elements_to_code_map(elements),
              "struct: struct Point [L3-3]\ntrait: trait Shape [L5-5]\nimpl: impl Point [L6-10]\n"
              "  function: fn area(&self) -> f64 [L7-9]\nenum: enum Kind [L11-11]");
    // The name stops before the brace that opens the list of imported items.
    EXPECT_EQ(elements[0].name, "use std::collections");
}

TEST(CodeMaps, GoTypesAndMethods) {
    const std::string text =
        "package main\n\nimport \"fmt\"\n\ntype (\n\tPoint struct{ X int }\n"
        "\tShape interface{ Area() float64 }\n\tID int\n)\n\n"
        "func (p Point) Area() float64 { return 0 }\n\nfunc main() {\n\tfmt.Println()\n}\n";
    EXPECT_EQ(
        map_text("main.go", "go", text),
        "struct: Point struct [L6-6]\ninterface: Shape interface [L7-7]\ntype: ID int [L8-8]\n"
        "method: func (p Point) Area() float64 [L11-11]\nfunction: func main() [L13-15]");
}

TEST(CodeMaps, TypeScriptDeclarations) {
    const std::string text =
        "import { a } from './a';\nexport class Store {\n  count = 0;\n  add(n: number) {\n"
        "    return n;\n  }\n}\nexport interface Props { name: string; run(): void }\n"
        "type Id = string;\nenum Mode { On }\nexport const handler = (x: number) => x;\n"
        "const limit = 5;\nexport function load(path: string): string {\n  return path;\n}\n";
    const auto elements = extract_code_map("store.ts", "typescript", text).value();
    // handler and limit are both const; the arrow function as its value makes the first a function
    // and leaves the second a variable. The export keyword is left out of signatures.
    EXPECT_EQ(
        elements_to_code_map(elements),
        "class: class Store [L2-7]\n  property: count [L3-3]\n  method: add(n: number) [L4-6]\n"
        "interface: interface Props [L8-8]\n  property: name [L8-8]\n  method: run(): void [L8-8]\n"
        "type: type Id [L9-9]\nenum: enum Mode [L10-10]\n"
        "function: handler = (x: number) => x [L11-11]\nvariable: limit = 5 [L12-12]\n"
        "function: function load(path: string): string [L13-15]");
    EXPECT_EQ(elements[0].type, "import");
    // Cut before its brace like the Rust use, this import keeps only the keyword as its name.
    EXPECT_EQ(elements[0].name, "import");
}

TEST(CodeMaps, TsxNeedsItsOwnGrammar) {
    const std::string text = "export function App() {\n  return <div>hi</div>;\n}\n";
    // The language passed is plain typescript, so the path's ending, whatever its case, has to
    // select the grammar that reads markup.
    EXPECT_EQ(map_text("App.TSX", "typescript", text), "function: function App() [L1-3]");
    // Read as plain TypeScript, the quote in the element's text swallows the next declaration.
    const std::string element =
        "const view = <Panel>\n  it's here\n</Panel>;\nexport function after() {}\nconst n = 1;\n";
    const std::string tsx_map = "variable: view = <Panel> it's here </Panel> [L1-3]\n"
                                "function: function after() [L4-4]\nvariable: n = 1 [L5-5]";
    EXPECT_EQ(map_text("view.tsx", "typescript", element), tsx_map);
    EXPECT_EQ(map_text("src/View.Tsx", "typescript", element), tsx_map);
    // The same text under a .ts path must give another result; otherwise the two checks above
    // would not show that the ending matters.
    EXPECT_NE(map_text("view.ts", "typescript", element), tsx_map);
    // A line break and the indentation after it shrink to one space, which is why a space follows
    // the opening parenthesis.
    EXPECT_EQ(map_text("app.js", "javascript", "function f(\n  a,\n  b) {\n}\n"),
              "function: function f( a, b) [L1-4]");
}

// A file of 120 KB that nests one expression 60,000 deep: the declarations around it keep their
// map and the walk returns.
TEST(CodeMaps, DeeplyNestedExpressionsAreWalkedWithoutExhaustingTheStack) {
    constexpr std::size_t kDepth = 60000;
    const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
    std::string calls;
    // Each f( opens two nodes, the call and its argument list, so 30,000 repeats reach the same
    // 60,000 levels as the arrays. Both stay under the 65,535 open nodes at which the parser
    // fails.
    for (std::size_t i = 0; i < kDepth / 2; ++i) {
        calls += "f(";
    }
    calls += std::string(kDepth / 2, ')');
    // The statement holding the deep value has no line in the expected maps. The function after it
    // must appear with its right line number, which shows that the walk got past the value.
    const struct {
        const char* path;
        const char* language;
        std::string text;
        const char* map;
    } cases[] = {
        {"deep.js", "javascript",
         "function before() {}\nx = " + arrays + ";\nfunction after() {}\n",
         "function: function before() [L1-1]\nfunction: function after() [L3-3]"},
        {"deep.ts", "typescript",
         "function before() {}\nx = " + arrays + ";\nfunction after() {}\n",
         "function: function before() [L1-1]\nfunction: function after() [L3-3]"},
        {"deep.py", "python",
         "def before():\n    pass\nx = " + arrays + "\ndef after():\n    pass\n",
         "function: def before() [L1-2]\nfunction: def after() [L4-5]"},
        {"deep.rs", "rust", "fn before() {}\nconst X: u8 = " + calls + ";\nfn after() {}\n",
         "function: fn before() [L1-1]\nfunction: fn after() [L3-3]"},
        {"deep.go", "go",
         "package main\nfunc before() {}\nvar x = " + calls + "\nfunc after() {}\n",
         "function: func before() [L2-2]\nfunction: func after() [L4-4]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_text(c.path, c.language, c.text), c.map) << c.path;
    }
}

// Texts the parser would corrupt its heap on (it fails at about 65,535 open nodes) are never
// handed to it, whatever keeps the nodes open: brackets, brackets behind strings that close
// nothing, or chains of operators.
TEST(CodeMaps, TextsThatOpenTooMuchAtOnceAreNotParsed) {
    // One more than 65,535, with brackets alone.
    const std::string unclosed = repeated("[", 65536);
    // The 33,000 calls open two nodes each, 66,000 in all. In the quoted cases a closing bracket
    // sits inside a string: counted as a real one, it would seem to balance each opener. Their
    // 40,000 openers alone are below 65,535, so a check that counted only brackets would let them
    // through. The unary and arrow cases hold long operator chains with hardly a bracket, and
    // lines.rs shows that a line break between operators does not end the chain.
    const struct {
        const char* path;
        const char* language;
        std::string text;
    } cases[] = {
        {"deep.py", "python", unclosed},
        {"deep.js", "javascript", unclosed},
        {"deep.ts", "typescript", unclosed},
        {"deep.tsx", "typescript", unclosed},
        {"deep.rs", "rust", unclosed},
        {"deep.go", "go", unclosed},
        {"calls.js", "javascript", repeated("f(", 33000)},
        {"blocks.go", "go", "package main\nfunc f() " + repeated("{", 65536)},
        {"quoted.js", "javascript", repeated("[\")\",", 40000)},
        {"quoted.py", "python", repeated("('}',", 40000)},
        {"template.ts", "typescript", repeated("`${[", 40000)},
        {"unary.rs", "rust", "fn f() { let x = " + repeated("!", 70000)},
        {"unary.py", "python", "x = " + repeated("-", 70000)},
        {"arrows.js", "javascript", "x = " + repeated("a=>", 70000)},
        {"lines.rs", "rust", "fn f() { let x = " + repeated("-\n", 70000)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_text(c.path, c.language, c.text), kTooDeepForCodeMap) << c.path;
    }
}

TEST(CodeMaps, ShortensNamesAndSignatures) {
    const std::string long_name(300, 'n');
    const auto elements =
        extract_code_map("x.py", "python", "def " + long_name + "():\n    pass\n").value();
    ASSERT_EQ(elements.size(), 1u);
    // The limit includes the dots: 117 + 3 = 120 characters for a name, and 4 + 173 + 3 = 180 for
    // the signature below, where "def " takes the first four.
    EXPECT_EQ(elements[0].name, std::string(117, 'n') + "...");
    EXPECT_EQ(*elements[0].signature, "def " + std::string(173, 'n') + "...");
    // A language without a map, an empty file and a file with nothing but imports all come out as
    // empty text.
    EXPECT_EQ(map_text("x.rb", "ruby", "def a; end"), "");
    EXPECT_EQ(map_text("x.py", "python", ""), "");
    EXPECT_EQ(map_text("x.ts", "typescript", "import a from 'a';\nimport b from 'b';\n"), "");
}

// Sources of many authors that the interface's dependencies bring: every file with top-level
// declarations gets a map, and none crashes the parser.
TEST(CodeMaps, MapsThirdPartySources) {
    const fs::path modules = fs::path(TARN_SOURCE_DIR) / "ui" / "node_modules";
    if (!fs::is_directory(modules)) {
        GTEST_SKIP() << "the interface's modules are not installed";
    }
    std::size_t mapped = 0;
    std::error_code error;
    // With an error code the iterator reports trouble instead of throwing, and a failed step makes
    // it equal to end. The increment sits in the loop header so that each continue below still
    // moves on. Only files that were extracted count toward the 400.
    for (fs::recursive_directory_iterator it(modules, error), end; it != end && mapped < 400;
         it.increment(error)) {
        if (error || !it->is_regular_file() || it->file_size() > kMaxReadBytes) {
            continue;
        }
        const auto language = language_for_path(it->path());
        if (!language || !is_text_candidate(it->path())) {
            continue;
        }
        std::ifstream file(it->path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        const std::string text = content.str();
        const auto elements = extract_code_map(it->path().native(), *language, text);
        ASSERT_TRUE(elements.has_value()) << it->path();
        // A file that starts with a function declaration must yield at least one element; for
        // other files an empty list is accepted, since they may hold no declarations.
        if (text.starts_with("export function ") || text.starts_with("function ")) {
            EXPECT_FALSE(elements->empty()) << it->path();
        }
        ++mapped;
    }
    // Keeps the test from passing when the filters skip nearly everything or the folder could not
    // be opened.
    EXPECT_GT(mapped, 100u);
}

} // namespace
} // namespace tarn::workspace::scan
