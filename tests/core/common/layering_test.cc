// The library's folders include only downwards: src/core/LAYERS lists them highest first, and an
// include of a header in a folder listed above the includer's own runs up the order. The holder
// program's session side (src/hold/holder, src/hold/lanes) includes nothing of the entry and the
// verbs that start it, and no components of the holder program include one another in a circle.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_paths.h"

namespace mox::layering_test {
namespace {

namespace fs = std::filesystem;

// The folders of a LAYERS text, highest first: one a line, "#" comments and blank lines aside.
std::vector<std::string> read_layers(std::string_view text) {
  std::vector<std::string> layers;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    line.erase(std::find(line.begin(), line.end(), '#'), line.end());
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of(" \t") + 1);
    if (!line.empty()) layers.push_back(line);
  }
  return layers;
}

// The index in `layers` of the folder a path under src/ lies in (the longest that holds it), or
// nothing for a path outside every listed folder.
std::optional<std::size_t> layer_of(const std::vector<std::string>& layers, std::string_view path) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const std::string prefix = layers[i] + "/";
    if (path.starts_with(prefix) && (!found || layers[i].size() > layers[*found].size())) found = i;
  }
  return found;
}

// The project's headers a source text includes: every `#include "x/..."` whose first folder is
// one of `roots` (the folders of src/), with its line number.
std::vector<std::pair<int, std::string>> includes(std::string_view text,
                                                  const std::vector<std::string>& roots) {
  std::vector<std::pair<int, std::string>> out;
  std::istringstream in{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 10, "#include \"") != 0) continue;
    const std::size_t start = at + 10;
    const std::size_t end = line.find('"', start);
    if (end == std::string::npos) continue;
    const std::string header = line.substr(start, end - start);
    const std::string root = header.substr(0, header.find('/'));
    if (std::find(roots.begin(), roots.end(), root) != roots.end()) out.emplace_back(number, header);
  }
  return out;
}

// Every include of `files` (path under src/ to text) that runs up `layers`, as
// "<file>:<line> includes <header>": a file of a listed folder that includes a header of a
// folder listed above its own, or of a folder of src/ not listed at all.
std::vector<std::string> upward_includes(const std::vector<std::string>& layers,
                                         const std::map<std::string, std::string>& files,
                                         const std::vector<std::string>& roots) {
  std::vector<std::string> found;
  for (const auto& [path, text] : files) {
    const std::optional<std::size_t> own = layer_of(layers, path);
    if (!own) continue;
    for (const auto& [line, header] : includes(text, roots)) {
      const std::optional<std::size_t> theirs = layer_of(layers, header);
      if (!theirs || *theirs < *own) {
        found.push_back(path + ":" + std::to_string(line) + " includes " + header);
      }
    }
  }
  return found;
}

// The .h and .cc files below the folders `tops` of `src`, by path under src/.
std::map<std::string, std::string> read_sources(const fs::path& src, const std::vector<std::string>& tops) {
  std::map<std::string, std::string> files;
  for (const std::string& top : tops) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cc")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      files[fs::relative(entry.path(), src).generic_string()] = text.str();
    }
  }
  return files;
}

// A component is a header and its source together ("x.h" and "x.cc" are "x"): the graph of
// `files` (path under src/ to text) gives each component those of `files` it includes, through
// `#include "<root>/..."` lines of either of its files, itself left out.
using Graph = std::map<std::string, std::set<std::string>>;

std::string component_of(std::string_view path) { return std::string(path.substr(0, path.rfind('.'))); }

Graph component_graph(const std::map<std::string, std::string>& files, const std::vector<std::string>& roots) {
  Graph graph;
  for (const auto& file : files) graph[component_of(file.first)];
  for (const auto& [path, text] : files) {
    const std::string own = component_of(path);
    for (const auto& include : includes(text, roots)) {
      const std::string theirs = component_of(include.second);
      if (theirs != own && graph.contains(theirs)) graph[own].insert(theirs);
    }
  }
  return graph;
}

// A depth-first walk that stops at the first include leading back to a component on its path.
struct CircleSearch {
  const Graph& graph;
  std::set<std::string> done;
  std::vector<std::string> path;

  std::optional<std::string> from(const std::string& component) {
    path.push_back(component);
    for (const std::string& next : graph.at(component)) {
      if (const auto on_path = std::find(path.begin(), path.end(), next); on_path != path.end()) {
        std::string circle;
        for (auto it = on_path; it != path.end(); ++it) circle += *it + " -> ";
        return circle + next;
      }
      if (done.contains(next)) continue;
      if (auto circle = from(next)) return circle;
    }
    path.pop_back();
    done.insert(component);
    return std::nullopt;
  }
};

// A circle of includes in `graph` as "a -> b -> ... -> a", found from the components in order of
// name; empty when every include runs one way. Two components that include each other are the
// smallest circle: "a -> b -> a".
std::string include_circle(const Graph& graph) {
  CircleSearch search{graph, {}, {}};
  for (const auto& node : graph) {
    if (search.done.contains(node.first)) continue;
    if (auto circle = search.from(node.first)) return *circle;
  }
  return "";
}

TEST(Layering, ComponentsThatIncludeEachOtherAreFound) {
  const struct {
    std::string_view what;
    std::map<std::string, std::string> files;
    std::string circle;
  } cases[] = {
      {"every include one way; a source includes its own header",
       {{"hold/a.h", "#include \"hold/b.h\"\n"}, {"hold/a.cc", "#include \"hold/a.h\"\n#include \"hold/c.h\"\n"},
        {"hold/b.h", "#include \"hold/c.h\"\n"}, {"hold/c.h", "#include \"base/d.h\"\n"}},
       ""},
      {"a source includes the other's header, whose source includes its header",
       {{"hold/a.h", ""}, {"hold/a.cc", "#include \"hold/b.h\"\n"}, {"hold/b.h", ""},
        {"hold/b.cc", "#include \"hold/a.h\"\n"}},
       "hold/a -> hold/b -> hold/a"},
      {"a header includes the other header, whose source includes it",
       {{"hold/x/b.h", "#include \"hold/y/a.h\"\n"}, {"hold/y/a.h", ""},
        {"hold/y/a.cc", "#include \"hold/x/b.h\"\n"}},
       "hold/x/b -> hold/y/a -> hold/x/b"},
      {"three around a circle, behind one that is on none",
       {{"hold/a.cc", "#include \"hold/b.h\"\n"}, {"hold/b.h", ""}, {"hold/b.cc", "#include \"hold/c.h\"\n"},
        {"hold/c.h", "#include \"hold/d.h\"\n"}, {"hold/d.h", ""}, {"hold/d.cc", "#include \"hold/b.h\"\n"}},
       "hold/b -> hold/c -> hold/d -> hold/b"},
      {"an include in a comment, or of a file not among them, is none",
       {{"hold/a.h", ""}, {"hold/a.cc", "// #include \"hold/b.h\"\n#include \"hold/q.h\"\n"},
        {"hold/b.cc", "#include \"hold/a.h\"\n"}},
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(include_circle(component_graph(c.files, {"hold"})), c.circle) << c.what;
  }
}

TEST(Layering, AnIncludeThatRunsUpIsFound) {
  const std::vector<std::string> layers =
      read_layers("# top first\ncore/desk\ncore/text  # words\n\ncore/common\nrude\nbase/text\nbase\n");
  ASSERT_EQ(layers, (std::vector<std::string>{"core/desk", "core/text", "core/common", "rude",
                                              "base/text", "base"}));
  const std::vector<std::string> roots = {"base", "core", "hold", "listen", "rude"};
  const std::map<std::string, std::string> files = {
      {"core/desk/a.cc", "#include \"core/desk/b.h\"\n#include \"core/text/c.h\"\n#include <map>\n"},
      {"core/text/c.h", "#pragma once\n#include \"core/common/d.h\"\n#include \"base/text_lines.h\"\n"},
      {"core/text/e.cc", "// #include \"core/desk/b.h\" in a comment is no include\n"
                         "#include \"core/text/c.h\"\n  #include \"core/desk/b.h\"\n"},
      {"core/common/f.cc", "#include \"listen/g.h\"\n#include \"hold/h.h\"\n"},
      {"base/i.cc", "#include \"base/text/j.h\"\n#include \"base/text_lines.h\"\n"},
      {"base/text/j.cc", "#include \"base/i.h\"\n#include \"rude/frame.h\"\n"},
      {"listen/k.cc", "#include \"core/desk/b.h\"\n"},
      {"core/desk/l.cc", "#include \"temp_dir.h\"\n#include \"core/voice/m.h\"\n"},
  };
  EXPECT_EQ(upward_includes(layers, files, roots),
            (std::vector<std::string>{
                "base/i.cc:1 includes base/text/j.h",
                "base/text/j.cc:2 includes rude/frame.h",
                "core/common/f.cc:1 includes listen/g.h",
                "core/common/f.cc:2 includes hold/h.h",
                "core/desk/l.cc:2 includes core/voice/m.h",
                "core/text/e.cc:3 includes core/desk/b.h",
            }));
}

TEST(Layering, NoIncludeRunsUpTheLibrarysLayers) {
  const fs::path src = fs::path(ovix::test::source_dir()) / "src";
  std::ifstream layers_file(src / "core" / "LAYERS");
  ASSERT_TRUE(layers_file) << "src/core/LAYERS";
  std::stringstream layers_text;
  layers_text << layers_file.rdbuf();
  const std::vector<std::string> layers = read_layers(layers_text.str());

  std::vector<std::string> roots;
  for (const fs::directory_entry& entry : fs::directory_iterator(src)) {
    if (entry.is_directory()) roots.push_back(entry.path().filename().string());
  }
  // Every folder of the library is in the order: a new one must be given its place.
  for (const fs::directory_entry& entry : fs::directory_iterator(src / "core")) {
    if (!entry.is_directory()) continue;
    const std::string folder = "core/" + entry.path().filename().string();
    EXPECT_NE(std::find(layers.begin(), layers.end(), folder), layers.end())
        << folder << " is not in src/core/LAYERS";
  }

  const std::map<std::string, std::string> files = read_sources(src, {"core", "rude", "base"});
  ASSERT_GT(files.size(), 400u) << "the sources were found";
  const std::vector<std::string> upward = upward_includes(layers, files, roots);
  std::string list;
  for (const std::string& include : upward) list += "\n  " + include;
  EXPECT_TRUE(upward.empty()) << "includes that run up src/core/LAYERS:" << list;
}

// A session's holder is what the entry and the verbs start: it knows nothing of them, so the
// holder's start-up and its lanes never pull the client verbs in, and no part of it and the
// entry include each other.
TEST(Layering, TheHoldersSessionSideIncludesNothingOfTheEntryOrTheVerbs) {
  const fs::path src = fs::path(ovix::test::source_dir()) / "src";
  const std::map<std::string, std::string> files = read_sources(src, {"hold/holder", "hold/lanes"});
  ASSERT_GT(files.size(), 50u) << "the sources were found";
  std::string upward;
  for (const auto& [path, text] : files) {
    for (const auto& [line, header] : includes(text, {"hold"})) {
      if (header == "hold/entry.h" || header == "hold/verb_table.h" || header.starts_with("hold/verbs/")) {
        upward += "\n  " + path + ":" + std::to_string(line) + " includes " + header;
      }
    }
  }
  EXPECT_EQ(upward, "") << "the holder's side includes the entry or the verbs:";
}

// The holder program's components (a header and its source) include one another only one way:
// none of them includes one that includes it, directly or around a circle, so each can be read,
// tested and changed knowing only what lies below it.
TEST(Layering, NoComponentsOfTheHolderProgramIncludeEachOther) {
  const fs::path src = fs::path(ovix::test::source_dir()) / "src";
  const std::map<std::string, std::string> files = read_sources(src, {"hold"});
  ASSERT_GT(files.size(), 100u) << "the sources were found";
  EXPECT_EQ(include_circle(component_graph(files, {"hold"})), "")
      << "components of src/hold that include one another in a circle";
}

}  // namespace
}  // namespace mox::layering_test
