/*
 * Checks Fingerprint's three entry points. make hashes a string, a number and a list of names into
 * a fixed-length string. topLevel lists a folder's visible top-level names, dropping hidden and
 * system ones, composing and sorting the rest. similarity compares two name lists as sets. One
 * test chains topLevel into make to show that only visible names change the result.
 */
#include "PebblenookCore/Drives/Fingerprint.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

using test::TempDirectory;
using Names = std::vector<std::string>;

// Fixed expected values pin the hash; a negative number still gives Fingerprint::length
// characters, and a number one higher gives a different result.
TEST(Fingerprint, WorkedExamples) {
    EXPECT_EQ(Fingerprint::make("", 0, {}), "5feceb66ffc86f38d952786c");
    EXPECT_EQ(Fingerprint::make("abc", 1000000, {"A", "B"}), "5b9bec257319ca19e68af9e1");
    EXPECT_EQ(Fingerprint::make("abc", -5, {}).size(), Fingerprint::length);
    EXPECT_NE(Fingerprint::make("abc", 1000001, {"A", "B"}), Fingerprint::make("abc", 1000000, {"A", "B"}));
    // The names are joined by line feeds, so "A\nB" and "AB" never hash alike.
    EXPECT_NE(Fingerprint::make("", 0, {"A", "B"}), Fingerprint::make("", 0, {"AB"}));
}

// Dot names and the listed system names go, files and folders alike; the rest sort by code point,
// so "Music" and "Zebra" come before "apple".
TEST(Fingerprint, TopLevelSkipsHiddenAndSystemNamesAndSortsByScalarValues) {
    TempDirectory root;
    for (const auto* name : {"b.txt", "Zebra", "apple", ".hidden", ".Trashes", "System Volume Information",
                             "$RECYCLE.BIN", "\xC3\xA9t\xC3\xA9", "f"}) {
        root.write(name, "x");
    }
    std::filesystem::create_directory(root / "Music");
    std::filesystem::create_directory(root / ".fseventsd");
    EXPECT_EQ(Fingerprint::topLevel(root.path()),
              (Names{"Music", "Zebra", "apple", "b.txt", "f", "\xC3\xA9t\xC3\xA9"}));
}

// The name that is not valid UTF-8 is kept, returned with the bytes shown in place of its
// unreadable one.
TEST(Fingerprint, TopLevelComposesBeforeSortingAndKeepsNamesThatAreNotUTF8Readable) {
    TempDirectory root;
    root.write("e\xCC\x81z", "x");  // "éz" written decomposed: sorts as é, after "f"
    root.write("f", "x");
    root.write("Caf\xE9", "x");     // Latin-1, not UTF-8
    EXPECT_EQ(Fingerprint::topLevel(root.path()), (Names{"Caf\xEF\xBF\xBD", "f", "e\xCC\x81z"}));
}

// Both a missing path and a regular file give an empty list rather than an error.
TEST(Fingerprint, TopLevelOfAnUnreadableFolderIsEmpty) {
    EXPECT_TRUE(Fingerprint::topLevel("/nonexistent/folder").empty());
    TempDirectory root;
    EXPECT_TRUE(Fingerprint::topLevel(root.write("file", "x")).empty());
}

// Adding .DS_Store and $RECYCLE.BIN leaves the result alone; adding Notes.txt changes it.
TEST(Fingerprint, OnlyVisibleNamesChangeTheFingerprint) {
    TempDirectory root;
    root.write("Photos/a.jpg");
    const auto before = Fingerprint::make("ext4", 100, Fingerprint::topLevel(root.path()));
    root.write(".DS_Store");
    root.write("$RECYCLE.BIN/x");
    EXPECT_EQ(Fingerprint::make("ext4", 100, Fingerprint::topLevel(root.path())), before);
    root.write("Notes.txt");
    EXPECT_NE(Fingerprint::make("ext4", 100, Fingerprint::topLevel(root.path())), before);
}

// Shared names over all names: {A,B,C,D} against {A,B,C,E} shares 3 of 5, giving 0.6. With
// lost+found dropped, {a.txt,blue.txt} against {a.txt,green.txt} gives 1/3. Two lone lost+found
// entries keep it and give 1.0.
TEST(Fingerprint, SimilarityIsTheJaccardIndexOfTheNameSets) {
    struct Case {
        Names a, b;
        double expected;
    };
    const std::vector<Case> cases = {
        {{"A", "B", "C", "D"}, {"A", "B", "C", "E"}, 0.6},
        {{"A", "B", "C", "D", "E", "F", "G"}, {"A", "B", "C", "D", "E", "F", "G", "H"}, 0.875},
        {{"A", "B"}, {"B", "C"}, 1.0 / 3},
        {{"A"}, {"B"}, 0.0},
        {{}, {}, 1.0},
        {{"A"}, {}, 0.0},
        {{"A", "A", "B"}, {"B", "A"}, 1.0},  // duplicates count once
        // Names that every volume gets count for nothing, unless neither root has another.
        {{"a.txt", "lost+found"}, {"b.txt", "lost+found"}, 0.0},
        {{"a.txt", "blue.txt", "lost+found"}, {"a.txt", "green.txt", "lost+found"}, 1.0 / 3},
        {{"DCIM", "System Volume Information", "$RECYCLE.BIN"}, {"DCIM", ".Trash-1000", ".Trash", ".Trashes"}, 1.0},
        {{"lost+found"}, {"lost+found"}, 1.0},
        {{"lost+found"}, {}, 0.0},
    };
    // Each case is checked in both orders, so similarity must be symmetric.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Fingerprint::similarity(c.a, c.b), c.expected);
        EXPECT_DOUBLE_EQ(Fingerprint::similarity(c.b, c.a), c.expected);
    }
}

} // namespace
} // namespace pebblenook
