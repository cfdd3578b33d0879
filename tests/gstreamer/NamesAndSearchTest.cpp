// How FFGL names become GStreamer names, and which files the registry scan
// looks at. Neither needs GStreamer or GL.

#include "integrations/gstreamer/GstNames.h"
#include "integrations/gstreamer/LibrarySearch.h"

#include "GstTestSupport.h"

#include <fstream>

namespace {

using gst_testing::TempFolder;
namespace fs = std::filesystem;

// One row of the table below: a name as an effect gives it and the dashed form expected for it.
struct NameCase {
    const char* ffglName;
    const char* dashed;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a case would be printed as its raw bytes, which are pointers and tell a
// reader nothing.
void PrintTo(const NameCase& value, std::ostream* os) {
    *os << '"' << value.ffglName << '"';
}

class GstFfglDashedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(GstFfglDashedNames, AreLowerCaseWithSingleDashes) {
    EXPECT_EQ(gstffgl::dashedName(GetParam().ffglName), GetParam().dashed);
}

// A run of other characters becomes one dash and none is left at either end: in "  Alpha
// (TevAlpha) " the space and bracket between the words give a single dash. A name with no letter
// or digit gives an empty string, which callers have to handle.
INSTANTIATE_TEST_SUITE_P(Table, GstFfglDashedNames,
                         ::testing::Values(NameCase{"Tev Lumeridge", "tev-lumeridge"},
                                           NameCase{"Volume_3D", "volume-3d"},
                                           NameCase{"Render_Scale", "render-scale"},
                                           NameCase{"  Alpha (TevAlpha) ", "alpha-tevalpha"},
                                           NameCase{"75%", "75"}, NameCase{"A__B--C", "a-b-c"},
                                           NameCase{"_-_", ""}, NameCase{"", ""}));

TEST(GstFfglElementNames, PrefixTheDashedNameAndFallBackToTheId) {
    EXPECT_EQ(gstffgl::elementName("Tev Lumeridge", "R7K2"), "ffgl-tev-lumeridge");
    // "***" has an empty dashed name, so the id is used instead, in lower case.
    EXPECT_EQ(gstffgl::elementName("***", "R7K2"), "ffgl-r7k2");
}

TEST(GstFfglPropertyNames, AreValidGObjectNamesThatNeverCollide) {
    // The calls share this set and their order matters: "volume 3d" gets its suffix only because
    // "Volume_3D" took volume-3d before it.
    std::set<std::string> taken = {"name", "bpm"};
    EXPECT_EQ(gstffgl::propertyName("Volume_3D", 6, taken), "volume-3d");
    // The suffix counts from 2 and is not the index passed in, which is 1 here.
    EXPECT_EQ(gstffgl::propertyName("Name", 1, taken), "name-2");
    EXPECT_EQ(gstffgl::propertyName("BPM", 2, taken), "bpm-2");
    // A GObject property name must start with a letter, hence the prefix.
    EXPECT_EQ(gstffgl::propertyName("3D_Depth", 3, taken), "p-3d-depth");
    // With no usable character left, the name is built from the index, 4.
    EXPECT_EQ(gstffgl::propertyName("!!", 4, taken), "parameter-4");
    EXPECT_EQ(gstffgl::propertyName("volume 3d", 5, taken), "volume-3d-2");
    gst_testing::ensureGstreamer();
    for (const std::string& name : taken)
        EXPECT_TRUE(g_param_spec_is_valid_name(name.c_str())) << name;
}

TEST(GstFfglTypeNames, AreCamelCaseWords) {
    EXPECT_EQ(gstffgl::camelCaseName("tev-lumeridge"), "TevLumeridge");
    EXPECT_EQ(gstffgl::camelCaseName("Mask_Source"), "MaskSource");
    // Unlike the two above, the display name keeps its words apart, with a space for the
    // underscore.
    EXPECT_EQ(gstffgl::displayName("Motion_Sens"), "Motion Sens");
}

TEST(GstFfglSearchFolders, FollowThePathVariableThenTheOwnFolder) {
    // The empty entries left by the doubled and the trailing colon are dropped.
    EXPECT_EQ(gstffgl::searchFolders("/a::/b:", "/own"), (std::vector<std::string>{"/a", "/b", "/own"}));
    // A null pointer is what getenv returns for an unset variable.
    EXPECT_EQ(gstffgl::searchFolders(nullptr, "/own"), (std::vector<std::string>{"/own"}));
    EXPECT_EQ(gstffgl::searchFolders("/a", ""), (std::vector<std::string>{"/a"}));
}

// Folder order first, file names sorted within a folder, every library
// once, the plug-in itself and its GStreamer neighbours left out.
TEST(GstFfglCandidateLibraries, AreListedOnceInSearchOrder) {
    TempFolder root("search");
    const fs::path first = root.path() / "first";
    const fs::path second = root.path() / "second";
    const fs::path own = root.path() / "own";
    for (const fs::path& folder : {first, second, own})
        fs::create_directories(folder);
    // b.so is written before a.so, so creation order differs from the sorted order expected. Each
    // temporary stream closes at the end of its statement, so the files are complete before the
    // scan.
    for (const fs::path& file : {first / "b.so", first / "a.so", first / "notes.txt", second / "c.so",
                                 own / "libgstffgl.so", own / "libgstother.so", own / "Effect.so"})
        std::ofstream(file) << "x";
    // The link has a library's suffix but leads to a file already found in the first folder, so it
    // must not be listed again. The directory below has the suffix too, but is no file.
    fs::create_symlink(first / "a.so", second / "link-to-a.so");
    fs::create_directories(second / "folder.so");

    // A missing folder is passed over without an error, and the repeated first folder adds
    // nothing.
    const std::vector<std::string> folders = {first.string(), (root.path() / "missing").string(), second.string(),
                                              first.string(), own.string()};
    const std::vector<std::string> found =
        gstffgl::candidateLibraries(folders, own.string(), (own / "libgstffgl.so").string());
    EXPECT_EQ(found, (std::vector<std::string>{(first / "a.so").string(), (first / "b.so").string(),
                                               (second / "c.so").string(), (own / "Effect.so").string()}));
}

// The plug-in's own folder is also listed on the path: its GStreamer
// neighbours are left out there too, and nothing is found twice.
TEST(GstFfglCandidateLibraries, TreatTheOwnFolderAlikeUnderAnyName) {
    TempFolder root("search");
    std::ofstream(root.path() / "libgstffgl.so") << "x";
    std::ofstream(root.path() / "libgstvideo.so") << "x";
    std::ofstream(root.path() / "Effect.so") << "x";
    // The added dot makes a different string for the same folder, so comparing paths as text would
    // not recognise it as the plug-in's own.
    const std::string sameFolder = (root.path() / "." ).string();
    const std::vector<std::string> found = gstffgl::candidateLibraries(
        {sameFolder, root.path().string()}, root.path().string(), (root.path() / "libgstffgl.so").string());
    // The result keeps the spelling of the folder that was searched first.
    EXPECT_EQ(found, (std::vector<std::string>{(root.path() / "." / "Effect.so").string()}));
}

}  // namespace
