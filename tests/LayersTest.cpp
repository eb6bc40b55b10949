// The folders of src/ in layers: each folder's sources include headers of their own folder and
// of the folders its row below allows, nothing else, and no folder of an area kept free of cycles
// includes one that includes it back. The includes are read from the sources themselves.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A folder of src/ and what its sources may include besides their own folder. A name ending in
/// "/" stands for every folder under it; a folder with a row of its own follows that row rather
/// than one of such a prefix.
struct TLayer
{
    std::string_view Folder;
    std::vector<std::string_view> MayInclude;
    /// Whether the folder may include system headers of Qt.
    bool Qt = false;
};

// Lower rows first. A new folder gets a row here before the test passes.
const std::vector<TLayer> Layers = {
    {"engine/base", {}},
    {"engine/names", {"engine/base"}},
    {"engine/fs", {"engine/base", "engine/names"}},
    {"engine/outcome", {"engine/base", "engine/names", "engine/fs"}},
    {"engine/tags", {"engine/base", "engine/names", "engine/fs"}},
    {"engine/tags/helper", {"engine/base", "engine/names", "engine/fs", "engine/tags"}},
    {"engine/run", {"engine/base", "engine/names", "engine/fs", "engine/outcome"}},
    {"engine/history", {"engine/base", "engine/names", "engine/fs", "engine/outcome"}},
    {"engine/session",
     {"engine/base", "engine/names", "engine/fs", "engine/outcome", "engine/run",
      "engine/history"}},
    {"settings", {"engine/"}, true},
    // The window's rooms, each on the ones below it; the entry point on top.
    {"ui/base", {"engine/"}, true},
    {"ui/jobs", {"engine/", "ui/base"}, true},
    {"ui/widgets", {"engine/", "ui/base", "ui/jobs"}, true},
    {"ui/tags", {"engine/", "ui/base", "ui/jobs", "ui/widgets"}, true},
    {"ui/order", {"engine/", "ui/base", "ui/jobs", "ui/widgets", "ui/tags"}, true},
    {"ui/changes", {"engine/", "ui/base", "ui/jobs", "ui/widgets", "ui/tags", "ui/order"}, true},
    {"ui/history",
     {"engine/", "ui/base", "ui/jobs", "ui/widgets", "ui/tags", "ui/order", "ui/changes"},
     true},
    {"ui/preview",
     {"engine/", "settings", "ui/base", "ui/jobs", "ui/widgets", "ui/tags", "ui/order",
      "ui/changes", "ui/history"},
     true},
    {"ui/run",
     {"engine/", "ui/base", "ui/jobs", "ui/widgets", "ui/tags", "ui/order", "ui/changes",
      "ui/history", "ui/preview"},
     true},
    {"ui/help", {"engine/", "ui/base"}, true},
    {"ui/window",
     {"engine/", "settings", "ui/base", "ui/jobs", "ui/widgets", "ui/tags", "ui/order",
      "ui/changes", "ui/history", "ui/preview", "ui/run", "ui/help"},
     true},
    {"ui/app", {"engine/", "settings", "ui/"}, true},
};

/// The areas whose folders must include one another without a cycle.
const std::vector<std::string_view> AcyclicAreas = {"engine/", "settings", "ui/"};

/// The only sources that start threads: the window's job runner and the engine's worker pool,
/// and the tag helpers' spawner, one thread for the life of the reader that starts the helper
/// processes, which is no part of any piece of work.
const std::vector<std::string_view> ThreadOwners = {
    "ui/jobs/Jobs.h", "ui/jobs/Jobs.cpp", "engine/base/WorkerPool.h", "engine/base/WorkerPool.cpp",
    "engine/tags/ConfinedTagReader.cpp"};

/// The first folders of a project include: what a quoted include must start with to be checked.
const std::vector<std::string_view> Areas = {"engine", "settings", "ui"};

bool Covers(std::string_view pattern, std::string_view folder)
{
    if (pattern.ends_with('/'))
        return folder.starts_with(pattern);
    return folder == pattern;
}

const TLayer* LayerOf(std::string_view folder)
{
    const TLayer* best = nullptr;
    for (const TLayer& layer : Layers) {
        if (!Covers(layer.Folder, folder))
            continue;
        if (best == nullptr || layer.Folder.size() > best->Folder.size())
            best = &layer;
    }
    return best;
}

struct TInclude
{
    std::string Header;
    bool System = false;
};

/// The includes of one source, in its order; a line within a block comment is passed over.
std::vector<TInclude> IncludesOf(const fs::path& file)
{
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::ifstream in(file);
    std::vector<TInclude> includes;
    std::string line;
    bool inComment = false;
    while (std::getline(in, line)) {
        if (inComment) {
            const std::size_t end = line.find("*/");
            if (end == std::string::npos)
                continue;
            inComment = false;
            line.erase(0, end + 2);
        }
        std::smatch match;
        if (std::regex_search(line, match, include))
            includes.push_back({match[2].str(), match[1].str() == "<"});
        const std::size_t open = line.rfind("/*");
        if (open != std::string::npos && line.find("*/", open) == std::string::npos)
            inComment = true;
    }
    return includes;
}

/// The folder of a project header, or nullopt for a header of no area (a generated one).
std::optional<std::string> FolderOf(std::string_view header)
{
    const std::size_t slash = header.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view first = header.substr(0, header.find('/'));
    if (std::find(Areas.begin(), Areas.end(), first) == Areas.end())
        return std::nullopt;
    return std::string(header.substr(0, slash));
}

bool IsQtHeader(std::string_view header)
{
    const std::string_view first = header.substr(0, header.find('/'));
    return (!first.empty() && first.front() == 'Q') || first.starts_with("qt") ||
           (first == header && header.starts_with('q') && header.ends_with(".h"));
}

struct TSources
{
    /// Every source's folder and its includes, by its path below the root.
    std::map<std::string, std::pair<std::string, std::vector<TInclude>>> Files;
};

TSources ReadSources(const fs::path& root)
{
    TSources sources;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp"))
            continue;
        const std::string relative = path.lexically_relative(root).generic_string();
        const std::string folder = path.parent_path().lexically_relative(root).generic_string();
        sources.Files[relative] = {folder, IncludesOf(path)};
    }
    return sources;
}

/// Every include that runs against the table, as "file: header (why)".
std::vector<std::string> Violations(const TSources& sources)
{
    std::vector<std::string> found;
    for (const auto& [file, source] : sources.Files) {
        const auto& [folder, includes] = source;
        const TLayer* layer = LayerOf(folder);
        if (layer == nullptr) {
            found.push_back(file + ": folder " + folder + " has no row in the layers' table");
            continue;
        }
        for (const TInclude& include : includes) {
            if (include.System) {
                if (!layer->Qt && IsQtHeader(include.Header))
                    found.push_back(file + ": <" + include.Header + "> (no Qt here)");
                continue;
            }
            const std::optional<std::string> to = FolderOf(include.Header);
            if (!to || *to == folder)
                continue;
            const bool allowed =
                std::any_of(layer->MayInclude.begin(), layer->MayInclude.end(),
                            [&](std::string_view pattern) { return Covers(pattern, *to); });
            if (!allowed)
                found.push_back(file + ": \"" + include.Header + "\" (" + folder +
                                " may not include " + *to + ")");
        }
    }
    return found;
}

bool InAcyclicArea(std::string_view folder)
{
    return std::any_of(AcyclicAreas.begin(), AcyclicAreas.end(),
                       [&](std::string_view area) { return Covers(area, folder); });
}

/// A cycle of folders that include one another, first folder repeated at its end; empty when
/// the folders of the acyclic areas have none.
std::vector<std::string> FindCycle(const TSources& sources)
{
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [file, source] : sources.Files) {
        const auto& [folder, includes] = source;
        if (!InAcyclicArea(folder))
            continue;
        for (const TInclude& include : includes) {
            const std::optional<std::string> to =
                include.System ? std::nullopt : FolderOf(include.Header);
            if (to && *to != folder && InAcyclicArea(*to))
                edges[folder].insert(*to);
        }
    }
    enum class TMark
    {
        White,
        Grey,
        Black
    };
    std::map<std::string, TMark> marks;
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    auto visit = [&](auto&& self, const std::string& folder) -> bool {
        marks[folder] = TMark::Grey;
        path.push_back(folder);
        for (const std::string& to : edges[folder]) {
            if (marks[to] == TMark::Grey) {
                cycle.assign(std::find(path.begin(), path.end(), to), path.end());
                cycle.push_back(to);
                return true;
            }
            if (marks[to] == TMark::White && self(self, to))
                return true;
        }
        path.pop_back();
        marks[folder] = TMark::Black;
        return false;
    };
    std::vector<std::string> folders;
    for (const auto& [folder, to] : edges)
        folders.push_back(folder);
    for (const std::string& folder : folders)
        if (marks[folder] == TMark::White && visit(visit, folder))
            break;
    return cycle;
}

std::string Joined(const std::vector<std::string>& lines, std::string_view between)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : std::string(between)) + line;
    return text;
}

TEST(LayersTest, TheSourcesIncludeOnlyWhatTheirLayerAllows)
{
    const TSources sources = ReadSources(fs::path(QUAVINE_SOURCE_DIR) / "src");
    // The engine's folders are all read: a wrong root would pass with nothing to check.
    ASSERT_GT(sources.Files.count("engine/run/Executor.h"), 0U);
    ASSERT_GT(sources.Files.count("engine/history/Journal.h"), 0U);
    const std::vector<std::string> found = Violations(sources);
    EXPECT_TRUE(found.empty()) << Joined(found, "\n");
}

TEST(LayersTest, NoFolderIncludesOneThatIncludesItBack)
{
    const TSources sources = ReadSources(fs::path(QUAVINE_SOURCE_DIR) / "src");
    const std::vector<std::string> cycle = FindCycle(sources);
    EXPECT_TRUE(cycle.empty()) << Joined(cycle, " -> ");
}

/// A scratch tree of sources, removed at the end.
class TScratchTree
{
public:
    explicit TScratchTree(std::string_view tag = "tree")
        : m_root(fs::temp_directory_path() /
                 ("quavine-layers-" + std::to_string(::getpid()) + "-" + std::string(tag)))
    {
        fs::remove_all(m_root);
    }
    ~TScratchTree() { fs::remove_all(m_root); }
    TScratchTree(const TScratchTree&) = delete;
    TScratchTree& operator=(const TScratchTree&) = delete;

    void Write(const std::string& file, const std::string& text) const
    {
        fs::create_directories((m_root / file).parent_path());
        std::ofstream(m_root / file) << text;
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
};

TEST(LayersTest, AnIncludeAgainstTheLayersIsCaught)
{
    struct TCase
    {
        const char* Name;
        const char* File;
        const char* Text;
        const char* Expected; ///< part of the one violation, or nullptr for none
    };
    const TCase cases[] = {
        {"names including history", "engine/names/Plant.h",
         "#include \"engine/history/Journal.h\"\n", "engine/names may not include engine/history"},
        {"outcome including run", "engine/outcome/Plant.cpp",
         "  #  include \"engine/run/Plan.h\"\n", "engine/outcome may not include engine/run"},
        {"run including the journalled run", "engine/run/Plant.cpp",
         "#include \"engine/session/JournalledRun.h\"\n", "may not include engine/session"},
        {"engine including Qt", "engine/fs/Plant.cpp", "#include <QString>\n", "no Qt here"},
        {"engine including Qt by its module", "engine/tags/Plant.cpp",
         "#include <QtCore/qglobal.h>\n", "no Qt here"},
        {"engine including the window", "engine/history/Plant.h", "#include \"ui/app/Texts.h\"\n",
         "may not include ui/app"},
        {"engine including the settings", "engine/run/Plant.h",
         "#include \"settings/SettingsStore.h\"\n", "may not include settings"},
        {"settings including the window", "settings/Plant.cpp",
         "#include \"ui/window/MainWindow.h\"\n", "settings may not include ui/window"},
        {"a folder without a row", "engine/extra/Plant.h", "#include <vector>\n", "has no row"},
        {"the journalled run on both", "engine/session/Plant.cpp",
         "#include \"engine/run/Executor.h\"\n#include \"engine/history/Journal.h\"\n", nullptr},
        {"a list including the tag reading above it", "ui/widgets/Plant.cpp",
         "#include \"ui/tags/TagController.h\"\n", "ui/widgets may not include ui/tags"},
        {"the window's bottom room including the window", "ui/base/Plant.h",
         "#include \"ui/window/MainWindow.h\"\n", "ui/base may not include ui/window"},
        {"the window on the entry point", "ui/window/Plant.cpp",
         "#include \"ui/app/CommandLine.h\"\n", "ui/window may not include ui/app"},
        {"a window folder without a row", "ui/extra/Plant.h", "#include <vector>\n", "has no row"},
        {"the window on everything", "ui/window/Plant.cpp",
         "#include <QWidget>\n#include \"engine/session/JournalledRun.h\"\n#include "
         "\"settings/S.h\"\n",
         nullptr},
        {"an include in a block comment", "engine/names/Plant.h",
         "/* once:\n#include \"engine/history/Journal.h\"\n*/\n#include <string>\n", nullptr},
        {"a generated header", "engine/names/Plant.cpp", "#include \"ui_Plant.h\"\n", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchTree tree;
        tree.Write(c.File, c.Text);
        const std::vector<std::string> found = Violations(ReadSources(tree.Root()));
        if (c.Expected == nullptr) {
            EXPECT_TRUE(found.empty()) << Joined(found, "\n");
            continue;
        }
        ASSERT_EQ(found.size(), 1U) << Joined(found, "\n");
        EXPECT_NE(found.front().find(c.Expected), std::string::npos) << found.front();
        EXPECT_EQ(found.front().rfind(c.File, 0), 0U) << found.front();
    }
}

TEST(LayersTest, ACycleOfFoldersIsNamed)
{
    TScratchTree tree;
    tree.Write("engine/run/A.h", "#include \"engine/history/B.h\"\n");
    tree.Write("engine/history/B.h", "#include \"engine/names/C.h\"\n");
    tree.Write("engine/names/C.h", "#include \"engine/run/D.h\"\n");
    tree.Write("ui/window/W.h", "#include \"ui/app/X.h\"\n");
    tree.Write("ui/app/X.h", "#include \"ui/window/W.h\"\n");
    const std::vector<std::string> cycle = FindCycle(ReadSources(tree.Root()));
    ASSERT_EQ(cycle.size(), 4U) << Joined(cycle, " -> ");
    EXPECT_EQ(cycle.front(), cycle.back());
    const std::set<std::string> folders(cycle.begin(), cycle.end());
    EXPECT_EQ(folders, (std::set<std::string>{"engine/history", "engine/names", "engine/run"}));

    // The window's folders as well.
    TScratchTree windowOnly("window");
    windowOnly.Write("ui/window/W.h", "#include \"ui/app/X.h\"\n");
    windowOnly.Write("ui/app/X.h", "#include \"ui/window/W.h\"\n");
    const std::vector<std::string> windowCycle = FindCycle(ReadSources(windowOnly.Root()));
    EXPECT_EQ(std::set<std::string>(windowCycle.begin(), windowCycle.end()),
              (std::set<std::string>{"ui/app", "ui/window"}));
}

/// The lines of sources outside ThreadOwners that start threads of their own.
std::vector<std::string> ThreadsStarted(const fs::path& root)
{
    static const std::regex starts(
        R"(QThreadPool|QFutureWatcher|QtConcurrent|std::jthread|std::thread\b(?!::)|std::async)");
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp"))
            continue;
        const std::string relative = path.lexically_relative(root).generic_string();
        if (std::find(ThreadOwners.begin(), ThreadOwners.end(), relative) != ThreadOwners.end())
            continue;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (std::regex_search(line, starts))
                found.push_back(relative + ": " + line);
        }
    }
    return found;
}

TEST(LayersTest, ThreadsAreStartedOnlyByTheJobRunnerAndTheWorkerPool)
{
    const std::vector<std::string> found = ThreadsStarted(fs::path(QUAVINE_SOURCE_DIR) / "src");
    EXPECT_TRUE(found.empty()) << Joined(found, "\n");

    const std::pair<const char*, bool> cases[] = {
        {"  std::jthread namer([&] {\n", true},
        {"    QThreadPool m_pool;\n", true},
        {"(void)QtConcurrent::run(&m_pool, [] {});\n", true},
        {"std::thread opener([&] {});\n", true},
        {"const unsigned cores = std::thread::hardware_concurrency();\n", false},
    };
    for (const auto& [text, caught] : cases) {
        SCOPED_TRACE(text);
        TScratchTree tree("threads");
        tree.Write("ui/preview/Plant.cpp", text);
        tree.Write("ui/jobs/Jobs.cpp", "QThreadPool m_pool;\n");
        EXPECT_EQ(ThreadsStarted(tree.Root()).size(), caught ? 1U : 0U);
    }
}

} // namespace
