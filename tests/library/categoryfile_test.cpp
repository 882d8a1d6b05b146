// The category files: a list within the bounds is kept and read as the store sent it; one beyond
// them is refused as damaged, never replacing the last good file and never read.
#include "library/CategoryFile.h"
#include "tests/library/LibraryFixture.h"

#include <sys/stat.h>

#include <string>

namespace {

// A store's category answer of n categories, each with sub sub-categories, padded so that the
// answer is at least bytes long.
std::string Answer(int n, int sub = 0, size_t bytes = 0) {
    // Each category is one sort element with id i and a numbered name; its items carry id i*100+j
    // and p_id i, so category 2's second item has id 201 and p_id 2.
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?><api>";
    for (int i = 0; i < n; ++i) {
        s += "<sort id=\"" + std::to_string(i) + "\" sort_name=\"类别" + std::to_string(i) + "\">";
        for (int j = 0; j < sub; ++j)
            s += "<item id=\"" + std::to_string(i * 100 + j) + "\" p_id=\"" + std::to_string(i) + "\"/>";
        s += "</sort>";
    }
    // The padding is a comment of x's sized so that the answer ends at exactly bytes long. The 13
    // taken off are 4 and 3 bytes of comment markers plus the 6 of the closing tag. With s at 100
    // bytes and bytes at 200, 87 x's give 100+4+87+3+6 = 200.
    if (s.size() + 6 < bytes)
        s += "<!--" + std::string(bytes - s.size() - 13, 'x') + "-->";
    return s + "</api>";
}

// Counts every category and every sub-category that Parse gave back, or gives -1 when Parse
// refuses the text. Answer(2, 2) counts 2 + 2*2 = 6.
int Entries(const CString& text) {
    CArray<CSortInfo*, CSortInfo*> sorts;
    if (!categoryfile::Parse(text, sorts))
        return -1;
    int n = static_cast<int>(sorts.GetSize());
    for (INT_PTR i = 0; i < sorts.GetSize(); ++i)
        n += static_cast<int>(sorts[i]->items.GetSize());
    categoryfile::Free(sorts);
    return n;
}

class CategoryFileTest : public DataFolderTest {
protected:
    CString Path() const { return WinPath(PathOf("MagClass.xml")); }
};

TEST_F(CategoryFileTest, ListsAreTakenUpToTheirBoundsAndRefusedBeyond) {
    using categoryfile::kMaxBytes;
    using categoryfile::kMaxEntries;
    struct Case {
        const char* what;
        std::string text;
        int entries; // -1: refused
    };
    // Answer(kMaxEntries / 8, 7) gives each category eight entries: itself plus seven items. The
    // case expects this to land exactly on kMaxEntries.
    const Case cases[] = {
        {"the store's usual list", Answer(2, 2), 6},
        {"as many entries as may be", Answer(kMaxEntries / 8, 7), kMaxEntries},
        {"one entry more", Answer(kMaxEntries / 8, 7) + "", -1},
        {"many categories", Answer(kMaxEntries + 1), -1},
        {"as long as may be", Answer(1, 0, kMaxBytes), 1},
        {"a byte longer", Answer(1, 0, kMaxBytes + 1), -1},
        {"nothing", "", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // Puts one more item inside the first category of that full answer, one entry past the
        // bound.
        if (std::string(c.what) == "one entry more")
            text.insert(text.find("</sort>"), "<item id=\"x\" p_id=\"0\"/>");
        EXPECT_EQ(Entries(CString(text.c_str())), c.entries) << c.what << ", " << text.size() << " bytes";
    }
}

TEST_F(CategoryFileTest, AGoodListIsKeptTheUsersAloneAndADamagedOneLeavesTheLastGoodOne) {
    const std::string good = Answer(3, 1);
    // An earlier build left the file open to others.
    WriteFile("MagClass.xml", "old");
    // The old file is first made readable by others, so the mode checked after Keep shows that
    // Keep sets owner-only access rather than keeping the mode it found.
    chmod(PathOf("MagClass.xml").c_str(), 0644);
    ASSERT_TRUE(categoryfile::Keep(Path(), CString(good.c_str())));
    EXPECT_EQ(ReadFile("MagClass.xml"), good);
    struct stat st {};
    ASSERT_EQ(stat(PathOf("MagClass.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Half a million categories and an answer of 50 MB are both expected to lie past the bounds;
    // each refusal must leave the good bytes in place.
    for (const std::string& damaged : {Answer(500000), Answer(1, 0, 50 * 1024 * 1024)}) {
        EXPECT_FALSE(categoryfile::Keep(Path(), CString(damaged.c_str())));
        EXPECT_EQ(ReadFile("MagClass.xml"), good);
    }
    EXPECT_EQ(FileCount(), 1) << "no temporary file stays";

    CArray<CSortInfo*, CSortInfo*> sorts;
    // The file left on disk after the refusals is the good one, and it reads back with its three
    // categories.
    ASSERT_TRUE(categoryfile::Read(Path(), sorts));
    EXPECT_EQ(sorts.GetSize(), 3);
    categoryfile::Free(sorts);
}

TEST_F(CategoryFileTest, ADamagedOrMissingFileReadsAsNoCategory) {
    CArray<CSortInfo*, CSortInfo*> sorts;
    // With no file yet, Read fails rather than giving an empty list.
    EXPECT_FALSE(categoryfile::Read(Path(), sorts));
    for (const std::string& damaged : {Answer(500000), Answer(1, 0, 50 * 1024 * 1024)}) {
        WriteFile("MagClass.xml", damaged);
        EXPECT_FALSE(categoryfile::Read(Path(), sorts)) << damaged.size();
        // A refused file leaves the list empty, with nothing half read into it.
        EXPECT_EQ(sorts.GetSize(), 0);
    }
}

} // namespace
