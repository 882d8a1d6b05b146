/*
 * Tests that CXmlDocument reads files in several encodings into one ANSI text, keeps a result log
 * of what it did, and saves back in the encoding the file came in or the one its declaration
 * names. Files come from the data folder, from a script run once per suite, or are written by the
 * test itself. The document is always given Windows-form paths, while the test writes and reads
 * bytes through the Linux path of the same file. The flags of the last Load carry its byte-order
 * mark into the next Save, so several tests load a small seed file before SetDocText to set them.
 */
#include "tests/xml/XmlInspector.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Paths inside the program are Windows-form.

std::string Data(const char* name) {
    // The document gets the Windows form of the data file's path; the byte comparisons elsewhere
    // read the same file through the plain TEST_SOURCE_DIR path.
    return std::string(WinPath(std::string(TEST_SOURCE_DIR) + "/data/" + name));
}

// A temporary folder whose files the tests name both ways.
class XmlDir : public TempDir {
public:
    // Linux and Win name one file two ways; Linux("") and Win("") name the folder itself, as the
    // script argument and the folder-load case use them.
    XmlDir() : TempDir("xmlfile") {}
    std::string Linux(const char* name) const { return sub(name); }
    std::string Win(const char* name) const { return std::string(WinPath(sub(name))); }
};

// Expected ANSI bytes for the first book's name attribute and text, compared byte for byte by
// ExpectBooks.
const char kName[] = "\xd6\xd0\xce\xc4\xca\xe9\xc3\xfb";              // GBK "中文书名"
const char kIntro[] = "\xbc\xf2\xbd\xe9\x20\x26\x20\xc4\xda\xc8\xdd"; // GBK "简介 & 内容"

// Walks books, into it, then its first book. A failing ASSERT here returns only from this helper,
// so the calling test goes on; the file name in each message tells which case failed.
void ExpectBooks(CXmlDocument& doc, const std::string& file) {
    ASSERT_TRUE(doc.FindElement("books")) << file;
    ASSERT_TRUE(doc.IntoElement()) << file;
    ASSERT_TRUE(doc.FindElement("book")) << file;
    EXPECT_EQ(std::string(doc.GetAttribute("name")), kName) << file;
    EXPECT_EQ(std::string(doc.GetElementText()), kIntro) << file;
}

// A data file and the flags its Load must report; only files with a byte-order mark expect a flag,
// so declared and BOM-less files expect 0.
struct LoadCase {
    const char* file;
    int flags;
};

const LoadCase kLoads[] = {
    {"utf8_bom.xml", XDOC_UTF8_BOM},
    {"utf8_nobom.xml", 0},
    {"utf16le.xml", XDOC_UTF16LE_FILE},
    {"utf16be.xml", XDOC_UTF16BE_FILE},
    {"gbk_declared.xml", 0},
    {"utf8_declared.xml", 0},
    {"utf8_nulls.xml", 0},
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

// Files written by other tools load into the same ANSI text, and a save reads back the same.
TEST_P(LoadTest, LoadsAndRoundTrips) {
    // After the first Load the text is saved to a fresh folder and loaded again; equal text and
    // equal flags show that Save wrote the same kind of BOM that Load found.
    const LoadCase& c = GetParam();
    CXmlDocument doc;
    EXPECT_TRUE(doc.Load(Data(c.file).c_str())) << doc.GetResultLog();
    EXPECT_EQ(doc.GetDocFlags(), c.flags);
    ExpectBooks(doc, c.file);
    std::string text(doc.GetDocText());

    XmlDir dir;
    ASSERT_TRUE(doc.Save(dir.Win("out.xml").c_str())) << doc.GetResultLog();
    CXmlDocument back;
    EXPECT_TRUE(back.Load(dir.Win("out.xml").c_str()));
    EXPECT_EQ(std::string(back.GetDocText()), text);
    EXPECT_EQ(back.GetDocFlags(), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadTest, ::testing::ValuesIn(kLoads));

// Files written by Python's codecs and by iconv, made at test time from one document.
class OtherToolsFiles : public ::testing::Test {
protected:
    // Runs the script once for the whole suite, passing it the folder. s_made records only whether
    // the command exited with 0, so each test asserts it first instead of the setup failing.
    static void SetUpTestSuite() {
        s_dir = new XmlDir;
        std::string cmd =
            "python3 '" + std::string(TEST_SOURCE_DIR) + "/make_encoded.py' '" + s_dir->Linux("") + "'";
        s_made = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static XmlDir* s_dir;
    static bool s_made;
};
// Non-inline static members need one definition outside the class.
XmlDir* OtherToolsFiles::s_dir = nullptr;
bool OtherToolsFiles::s_made = false;

TEST_F(OtherToolsFiles, LoadIntoTheSameAnsiTextAndSaveBackTheSameBytes) {
    ASSERT_TRUE(s_made) << "python3 or iconv failed";
    // Each name has a ".xml" file made by the script and a ".ansi" file holding the text the
    // document must end up with.
    struct Case {
        const char* name;
        int flags;
    } cases[] = {
        {"utf8_nobom", 0},
        {"utf8_declared", 0},
        {"utf8_bom", XDOC_UTF8_BOM},
        {"utf16le", XDOC_UTF16LE_FILE},
        {"utf16be", XDOC_UTF16BE_FILE},
        {"utf16_iconv", XDOC_UTF16LE_FILE},
        {"gbk_iconv", 0},
        {"gb2312_python", 0},
    };
    // GBK: 中文书名, <新> & 书, 简介 & 内容 中文 é Δ <b> "q" 'a', 第二本, <原样> &
    const std::string name = "\xd6\xd0\xce\xc4\xca\xe9\xc3\xfb";
    const std::string note = "<\xd0\xc2> & \xca\xe9";
    const std::string intro =
        "\xbc\xf2\xbd\xe9 & \xc4\xda\xc8\xdd \xd6\xd0\xce\xc4 \xa8\xa6 \xa6\xa4 <b> \"q\" 'a'";
    const std::string second = "\xb5\xda\xb6\xfe\xb1\xbe";
    const std::string cdata = "<\xd4\xad\xd1\xf9> & ";
    // SCOPED_TRACE tags every failure with the case name; an ASSERT still ends the whole test at
    // the first case that fails it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string(c.name) + ".xml";
        std::string ansi = ReadFileBytes(s_dir->Linux((std::string(c.name) + ".ansi").c_str()));
        CXmlDocument doc;
        ASSERT_TRUE(doc.Load(s_dir->Win(file.c_str()).c_str())) << doc.GetResultLog();
        EXPECT_EQ(std::string(doc.GetDocText()), ansi);
        EXPECT_EQ(doc.GetDocFlags(), c.flags);
        // No conversion_loss record may appear: every character of these files must have a place
        // in the ANSI text.
        EXPECT_EQ(std::string(doc.GetResultLog()).find("conversion_loss"), std::string::npos);
        ASSERT_TRUE(doc.FindElement("books"));
        ASSERT_TRUE(doc.IntoElement());
        ASSERT_TRUE(doc.FindElement("book"));
        EXPECT_EQ(std::string(doc.GetAttribute("name")), name);
        EXPECT_EQ(std::string(doc.GetAttribute("note")), note);
        EXPECT_EQ(std::string(doc.GetElementText()), intro);
        // A second FindElement("book") must reach another book, whose name and CDATA text are
        // checked next.
        ASSERT_TRUE(doc.FindElement("book"));
        EXPECT_EQ(std::string(doc.GetAttribute("name")), second);
        EXPECT_EQ(std::string(doc.GetElementText()), cdata);

        // Saved in the encoding it came in: the same bytes, which read back the same.
        std::string out = std::string(c.name) + ".out";
        ASSERT_TRUE(doc.Save(s_dir->Win(out.c_str()).c_str())) << doc.GetResultLog();
        // The saved bytes must equal the input file exactly, so encoding, BOM and declaration all
        // survive the round trip.
        EXPECT_EQ(ReadFileBytes(s_dir->Linux(out.c_str())), ReadFileBytes(s_dir->Linux(file.c_str())));
        CXmlDocument back;
        ASSERT_TRUE(back.Load(s_dir->Win(out.c_str()).c_str()));
        EXPECT_EQ(std::string(back.GetDocText()), ansi);
        EXPECT_EQ(back.GetDocFlags(), c.flags);
    }
}

// Python decodes what the engine writes in each encoding to the same characters.
TEST_F(OtherToolsFiles, SavesDecodeWithPythonsCodecs) {
    ASSERT_TRUE(s_made);
    struct Case {
        const char* name;
        int flags;
        const char* declared;
        const char* codec;
    } cases[] = {
        {"w_utf8", 0, "utf-8", "utf-8"},
        {"w_utf8bom", XDOC_UTF8_BOM, "utf-8", "utf-8-sig"},
        {"w_utf16le", XDOC_UTF16LE_FILE, "UTF-16", "utf-16"},
        {"w_utf16be", XDOC_UTF16BE_FILE, "UTF-16", "utf-16"},
        {"w_gbk", 0, "GBK", "gbk"},
        {"w_big5", 0, "big5", "big5"},
    };
    // Python decodes each saved file with the listed codec and re-encodes it as GBK; the result
    // must equal the text given to SetDocText. The "utf-16" codec picks the byte order from the
    // BOM, so both UTF-16 cases use it, and "utf-8-sig" drops the UTF-8 BOM.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text the engine holds in GBK: 中文 and an escaped ampersand.
        std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + c.declared +
                           "\"?>\r\n<a b=\"\xd6\xd0\xce\xc4\">&amp;\xd6\xd0</a>\r\n";
        CXmlDocument doc;
        ASSERT_TRUE(doc.SetDocText(text.c_str()));
        // The BOM flags come from a loaded file; set them the way Load does.
        std::string seed = std::string(c.name) + ".seed";
        {
            // The seed holds only a BOM, if any, and an empty element; Load takes its flags from
            // it. The UTF-16 seeds are built with an explicit length of 10, since the literal
            // holds zero bytes and would otherwise stop at the first one.
            std::ofstream f(s_dir->Linux(seed.c_str()), std::ios::binary);
            if (c.flags & XDOC_UTF8_BOM)
                f << "\xef\xbb\xbf<a/>";
            else if (c.flags & XDOC_UTF16LE_FILE)
                f << std::string("\xff\xfe<\0a\0/\0>\0", 10);
            else if (c.flags & XDOC_UTF16BE_FILE)
                f << std::string("\xfe\xff\0<\0a\0/\0>", 10);
            else
                f << "<a/>";
        }
        ASSERT_TRUE(doc.Load(s_dir->Win(seed.c_str()).c_str()));
        ASSERT_EQ(doc.GetDocFlags(), c.flags);
        // Load replaced the text with the seed's, so the test text is set again, now under the
        // seed's flags.
        ASSERT_TRUE(doc.SetDocText(text.c_str()));
        std::string out = std::string(c.name) + ".xml";
        ASSERT_TRUE(doc.Save(s_dir->Win(out.c_str()).c_str()));
        std::string check = s_dir->Linux((std::string(c.name) + ".check").c_str());
        std::string cmd =
            std::string("python3 -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1], 'rb')"
                        ".read().decode('") +
            c.codec + "').encode('gbk'))\" '" + s_dir->Linux(out.c_str()) + "' > '" + check + "'";
        // Zero means Python exited cleanly and the shell redirect into the check file worked.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(check), text);
        CXmlDocument back;
        ASSERT_TRUE(back.Load(s_dir->Win(out.c_str()).c_str()));
        EXPECT_EQ(std::string(back.GetDocText()), text);
    }
}

// A Load followed by a Save must reproduce each listed data file byte for byte.
TEST(File, SavedBytesMatchOtherToolsEncodings) {
    struct Case {
        const char* file;
    } cases[] = {
        {"utf8_bom.xml"}, {"utf16le.xml"}, {"utf16be.xml"}, {"gbk_declared.xml"}, {"utf8_declared.xml"}};
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.Load(Data(c.file).c_str()));
        XmlDir dir;
        ASSERT_TRUE(doc.Save(dir.Win("o.xml").c_str()));
        EXPECT_EQ(ReadFileBytes(dir.Linux("o.xml")),
                  ReadFileBytes(std::string(TEST_SOURCE_DIR) + "/data/" + c.file))
            << c.file;
    }
}

// The file declares Big5; the name and text must come out as GBK bytes in the ANSI text.
TEST(File, Big5DeclaredConvertsToGbk) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.Load(Data("big5_declared.xml").c_str()));
    ASSERT_TRUE(doc.FindElement("books"));
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.FindElement("book"));
    EXPECT_EQ(std::string(doc.GetAttribute("name")), "\xd6\xd0\xce\xc4\x95\xf8\xc3\xfb");
    EXPECT_EQ(std::string(doc.GetElementText()), "\xba\x86\xbd\xe9");
}

// The Load results are not checked; only text and log are. The GBK file stays as its raw bytes and
// logs utf8_detection, while the UTF-8 file is converted and logs a UTF-8 read.
TEST(File, TextFirstFilesDetectUtf8OrStayAnsi) {
    CXmlDocument gbk;
    gbk.Load(Data("gbk_text_first.txt").c_str());
    EXPECT_EQ(std::string(gbk.GetDocText()),
              ReadFileBytes(std::string(TEST_SOURCE_DIR) + "/data/gbk_text_first.txt"));
    EXPECT_NE(std::string(gbk.GetResultLog()).find("<utf8_detection/>"), std::string::npos);

    CXmlDocument utf8;
    utf8.Load(Data("utf8_text_first.txt").c_str());
    EXPECT_EQ(std::string(utf8.GetDocText()).substr(0, 3), "\xca\xe9 ");
    EXPECT_NE(std::string(utf8.GetResultLog()).find("<read encoding=\"UTF-8\""), std::string::npos);
    ExpectBooks(utf8, "utf8_text_first.txt");
}

TEST(File, SaveEncodingFollowsTheDeclaration) {
    XmlDir dir;
    CXmlDocument doc;
    // With no declaration the save is UTF-8: the two ANSI bytes become three, so the file is one
    // byte longer than the text.
    doc.SetDocText("<a>\xd6\xd0</a>");
    ASSERT_TRUE(doc.Save(dir.Win("plain.xml").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.Linux("plain.xml")), "<a>\xe4\xb8\xad</a>");

    doc.SetDocText("<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xd6\xd0</a>");
    ASSERT_TRUE(doc.Save(dir.Win("gb.xml").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.Linux("gb.xml")),
              "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xd6\xd0</a>");

    // A document never given text saves an empty file and logs a write with no encoding and length
    // 0.
    CXmlDocument empty;
    ASSERT_TRUE(empty.Save(dir.Win("empty.xml").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.Linux("empty.xml")), "");
    EXPECT_NE(std::string(empty.GetResultLog()).find("<write encoding=\"\" length=\"0\"/>"),
              std::string::npos);
}

TEST(File, MissingFileAndUnwritablePath) {
    // A failed Load empties the text, leaves nothing for FindElement to find, and leaves a log of
    // exactly one record: it starts with file_error and holds no other '<' past position 0.
    CXmlDocument doc;
    doc.SetDocText("<a/>");
    EXPECT_FALSE(doc.Load("\\no\\such\\dir\\file.xml"));
    EXPECT_EQ(std::string(doc.GetDocText()), "");
    EXPECT_FALSE(doc.FindElement(nullptr));
    std::string log(doc.GetResultLog());
    EXPECT_EQ(log.rfind("<file_error msg=\"", 0), 0u) << log;
    EXPECT_EQ(log.find("<", 1), std::string::npos) << log;

    EXPECT_FALSE(doc.Save("\\no\\such\\dir\\file.xml"));
    EXPECT_FALSE(doc.Load("p:\\drive\\letter.xml"));
    XmlDir dir;
    // Win("") names the temporary folder itself, which Load must refuse.
    EXPECT_FALSE(doc.Load(dir.Win("").c_str())); // a folder
}

TEST(File, ConversionLossIsLogged) {
    XmlDir dir;
    CXmlDocument doc;
    // Latin-1 has no place for the character, so Save writes '?' in its stead, still returns true,
    // and logs conversion_loss.
    doc.SetDocText("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xd6\xd0</a>");
    ASSERT_TRUE(doc.Save(dir.Win("latin.xml").c_str()));
    EXPECT_NE(std::string(doc.GetResultLog()).find("<conversion_loss/>"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir.Linux("latin.xml")),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>?</a>");
}

TEST(File, StaticWorkersReportTheEncoding) {
    CString text, log, enc;
    int flags = 0;
    // The last argument is read as well as written: empty, it receives the declared encoding; set,
    // as in the second call, it overrides the declaration and so gives different text. The log
    // pointer may be null.
    ASSERT_TRUE(CXmlDocument::ReadTextFile(Data("gbk_declared.xml").c_str(), text, &log, &flags, &enc));
    EXPECT_EQ(std::string(enc), "GBK");
    // An 8-bit file read under an overriding encoding.
    CString forced = "UTF-8";
    CString t2;
    ASSERT_TRUE(CXmlDocument::ReadTextFile(Data("gbk_declared.xml").c_str(), t2, nullptr, &flags, &forced));
    EXPECT_NE(std::string(t2), std::string(text));
}

} // namespace

namespace {

// GBK pairs such as D6 D0 must not pass for UTF-8 and get converted.
TEST(File, GbkPairsAreNotTakenForUtf8) {
    // The Load result is not checked; the text must equal the file's raw bytes, unconverted.
    CXmlDocument doc;
    doc.Load(Data("gbk_pairs_first.txt").c_str());
    EXPECT_EQ(std::string(doc.GetDocText()),
              ReadFileBytes(std::string(TEST_SOURCE_DIR) + "/data/gbk_pairs_first.txt"));
}

} // namespace

namespace {

// The result log of Load and Save, record for record.
TEST(File, ResultLogRecords) {
    // Each case writes raw bytes, loads them, and checks the text and the whole log. Read lengths
    // count units after the BOM: for utf16nulls the 11 bytes after the BOM give 5 full units, the
    // lone trailing byte is dropped, one zero unit is removed, and 4 remain. For loss, 3+4+4 UTF-8
    // bytes become 3+1+4 ANSI bytes once the four-byte sequence turns into '?'.
    struct Case {
        const char* name;
        std::string bytes;
        const char* text;
        const char* log;
    } cases[] = {
        {"utf8bom", "\xef\xbb\xbf<a>\xe4\xb8\xad</a>", "<a>\xd6\xd0</a>",
         "<bom/><read encoding=\"UTF-8\" length=\"10\"/><converted_to encoding=\"\" length=\"9\"/>"},
        {"utf16le", std::string("\xff\xfe<\0a\0/\0>\0", 10), "<a/>",
         "<bom/><read encoding=\"UTF-16LE\" length=\"4\"/><converted_to encoding=\"\" length=\"4\"/>"},
        {"utf16be", std::string("\xfe\xff\0<\0a\0/\0>", 10), "<a/>",
         "<bom/><read encoding=\"UTF-16BE\" length=\"4\"/><endian_swap/><converted_to encoding=\"\" "
         "length=\"4\"/>"},
        {"utf16nulls", std::string("\xff\xfe<\0\0\0a\0/\0>\0x", 13), "<a/>",
         "<bom/><read encoding=\"UTF-16LE\" length=\"5\"/><nulls_removed count=\"1\"/><converted_to "
         "encoding=\"\" length=\"4\"/>"},
        {"lessThanFirst", "<a>\xe4\xb8\xad</a>", "<a>\xd6\xd0</a>",
         "<read encoding=\"UTF-8\" length=\"10\"/><converted_to encoding=\"\" length=\"9\"/>"},
        {"nulls", std::string("<a>\0x\0</a>", 10), "<a>x</a>",
         "<read encoding=\"UTF-8\" length=\"10\"/><nulls_removed count=\"2\"/><converted_to encoding=\"\" "
         "length=\"8\"/>"},
        {"declaredGbk", "<?xml version='1.0' encoding='GBK'?><a>\xd6\xd0</a>",
         "<?xml version='1.0' encoding='GBK'?><a>\xd6\xd0</a>", "<read encoding=\"GBK\" length=\"45\"/>"},
        {"textFirstAnsi", "\xd6\xd0 <a/>", "\xd6\xd0 <a/>",
         "<read encoding=\"\" length=\"7\"/><utf8_detection/>"},
        {"textFirstUtf8", "\xe4\xb8\xad <a/>", "\xd6\xd0 <a/>",
         "<read encoding=\"UTF-8\" length=\"8\"/><converted_to encoding=\"\" "
         "length=\"7\"/><utf8_detection/>"},
        {"textFirstAscii", "x <a/>", "x <a/>", "<read encoding=\"\" length=\"6\"/><utf8_detection/>"},
        {"loss", "<a>\xf0\x9f\x98\x80</a>", "<a>?</a>",
         "<read encoding=\"UTF-8\" length=\"11\"/><converted_to encoding=\"\" "
         "length=\"8\"/><conversion_loss/>"},
        // The file's records come first, then the parse's.
        {"notWellFormed", "<a>", "<a>",
         "<read encoding=\"UTF-8\" length=\"3\"/><converted_to encoding=\"\" "
         "length=\"3\"/><unended_start_tag "
         "tagname=\"a\" offset=\"0\" offset2=\"3\"/>"},
        {"empty", "", "", "<read encoding=\"\" length=\"0\"/><utf8_detection/>"},
    };
    // One folder serves every case; in.xml is rewritten, and its stream closed by the inner scope,
    // before each Load.
    XmlDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(dir.Linux("in.xml"), std::ios::binary);
            f << c.bytes;
        }
        CXmlDocument doc;
        doc.Load(dir.Win("in.xml").c_str());
        EXPECT_EQ(std::string(doc.GetDocText()), c.text);
        EXPECT_EQ(std::string(doc.GetResultLog()), c.log);
    }

    // An empty seed gives flags 0; a seed of only a BOM gives that BOM's flag. The expected log is
    // appended to the one SetDocText left, since Save adds its records rather than starting a new
    // log.
    struct SaveCase {
        const char* name;
        const char* seed; // a file whose BOM the document takes
        const char* text;
        std::string bytes;
        const char* log; // after the Load of the seed and SetDocText, which empties the log
    } saves[] = {
        {"plain", "", "<a>\xd6\xd0</a>", "<a>\xe4\xb8\xad</a>",
         "<converted_from encoding=\"\" length=\"10\"/><write encoding=\"UTF-8\" length=\"10\"/>"},
        {"ansi", "", "<?xml encoding='gb2312'?><a>\xd6\xd0</a>", "<?xml encoding='gb2312'?><a>\xd6\xd0</a>",
         "<write encoding=\"gb2312\" length=\"34\"/>"},
        {"bom", "\xef\xbb\xbf<a/>", "<a>\xd6\xd0</a>", "\xef\xbb\xbf<a>\xe4\xb8\xad</a>",
         "<bom/><converted_from encoding=\"\" length=\"10\"/><write encoding=\"UTF-8\" length=\"10\"/>"},
        {"utf16be", "\xfe\xff", "<a/>", std::string("\xfe\xff\0<\0a\0/\0>", 10),
         "<bom/><converted_from encoding=\"\" length=\"4\"/><endian_swap/><write encoding=\"UTF-16BE\" "
         "length=\"4\"/>"},
        {"loss", "", "<?xml encoding='latin1'?><a>\xd6\xd0</a>", "<?xml encoding='latin1'?><a>?</a>",
         "<converted_from encoding=\"\" length=\"33\"/><conversion_loss/><write encoding=\"latin1\" "
         "length=\"33\"/>"},
        {"empty", "", "", "", "<write encoding=\"\" length=\"0\"/>"},
        {"emptyWithBom", "\xef\xbb\xbf", "", "\xef\xbb\xbf",
         "<bom/><write encoding=\"UTF-8\" length=\"0\"/>"},
    };
    // Load's result is ignored here because only its flags matter; the parse log is taken after
    // SetDocText so the Save records can be checked on their own.
    for (const SaveCase& c : saves) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream f(dir.Linux("seed.xml"), std::ios::binary);
            f << c.seed;
        }
        CXmlDocument doc;
        doc.Load(dir.Win("seed.xml").c_str());
        doc.SetDocText(c.text);
        std::string parseLog(doc.GetResultLog());
        ASSERT_TRUE(doc.Save(dir.Win("out.xml").c_str()));
        EXPECT_EQ(ReadFileBytes(dir.Linux("out.xml")), c.bytes);
        EXPECT_EQ(std::string(doc.GetResultLog()), parseLog + c.log);
    }
}

TEST(File, FileErrorRecord) {
    CXmlDocument doc;
    // Each failing call replaces the log with one record holding the system message and its error
    // number: 3 when a folder on the path is missing, 2 when only the file is.
    EXPECT_FALSE(doc.Load("\\no\\such\\folder\\x.xml"));
    EXPECT_EQ(std::string(doc.GetResultLog()),
              "<file_error msg=\"The system cannot find the path specified.\" n=\"3\"/>");
    XmlDir dir;
    EXPECT_FALSE(doc.Load(dir.Win("missing.xml").c_str()));
    EXPECT_EQ(std::string(doc.GetResultLog()),
              "<file_error msg=\"The system cannot find the file specified.\" n=\"2\"/>");
    doc.SetDocText("<a/>");
    // A failing Save logs the same record a failing Load would for the same missing folder.
    EXPECT_FALSE(doc.Save("\\no\\such\\folder\\x.xml"));
    EXPECT_EQ(std::string(doc.GetResultLog()),
              "<file_error msg=\"The system cannot find the path specified.\" n=\"3\"/>");
}

} // namespace
