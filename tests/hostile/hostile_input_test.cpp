// Hostile and broken input, through the real main window where the user
// meets it: what is shown, and that nothing changes when a file is refused.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "picture_files/SourcePictures.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "support/TempFolder.h"
#include "support/WindowTestSupport.h"
#include "windows/ImageView.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;
using testing::FilledPicture;
using testing::PicturesEqual;
using Bytes = std::vector<std::uint8_t>;

const fs::path kData = ZORVEL_TEST_DATA;
const fs::path kJpeg = kData / "jpeg" / "baseline_420.jpg";           // 48 x 32, one scan
const fs::path kProgressive = kData / "jpeg" / "progressive.jpg";     // 48 x 32, several scans
const fs::path kTruncatedJpeg = kData / "jpeg" / "truncated.jpg";     // cut in the middle of its scan

Bytes Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A JPEG whose start-of-frame marker (SOF0 or SOF2) claims width x height.
Bytes WithJpegSize(const fs::path& fixture, int width, int height)
{
    Bytes bytes = Contents(fixture);
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            // Length (2 bytes) and precision (1) come first, then the height and the width, big-endian.
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    ADD_FAILURE() << "no start-of-frame marker in " << fixture;
    return bytes;
}

// The fixture with its first scan repeated until the file has `scans` scans.
Bytes WithScans(const fs::path& fixture, int scans)
{
    Bytes bytes = Contents(fixture);
    int present = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && present++ == 0) first = i;
    const std::size_t headerBytes = 2 + (std::size_t{bytes[first + 2]} << 8 | bytes[first + 3]);
    Bytes repeated(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                   bytes.begin() + static_cast<std::ptrdiff_t>(first + headerBytes));
    repeated.push_back(0);  // one byte of data
    Bytes out(bytes.begin(), bytes.end() - 2);  // up to the end-of-picture marker
    for (int i = present; i < scans; ++i) out.insert(out.end(), repeated.begin(), repeated.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A 24-bit bitmap header (54 bytes) claiming width x height, with `rows` bytes of pixels after it.
Bytes BitmapClaiming(std::int32_t width, std::int32_t height, std::size_t rows)
{
    Bytes b;
    auto u16 = [&](unsigned v) { b.push_back(v & 0xFF); b.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    b.push_back('B');
    b.push_back('M');
    u32(static_cast<std::uint32_t>(54 + rows));
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i) u32(0);
    b.resize(54 + rows, 0x5A);
    return b;
}

// Root reads and writes whatever the permissions say. While one of these
// lives, files are opened as the nobody user instead: the file-system user
// id is this thread's alone, and it goes back to root at the end. For any
// other user the permissions already apply.
class FileAccessAsNobody {
public:
    FileAccessAsNobody()
    {
        if (::geteuid() != 0) return;
        changed_ = true;
        ::setfsgid(65534);
        ::setfsuid(65534);
    }
    ~FileAccessAsNobody()
    {
        if (!changed_) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    FileAccessAsNobody(const FileAccessAsNobody&) = delete;
    FileAccessAsNobody& operator=(const FileAccessAsNobody&) = delete;

    // False when the change did not take (no right to change ids here).
    bool Effective() const { return !changed_ || ::setfsuid(static_cast<uid_t>(-1)) == 65534; }

private:
    bool changed_ = false;
};

class HostileInputTest : public testing::MainWindowTest {
protected:
    void SetUp() override
    {
        // The nobody user must be able to reach the files the rows make.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }

    fs::path Path(const std::string& name) const { return folder_ / fs::u8path(name); }

    // Both slots hold pictures loaded through the window; the log is cleared.
    void LoadEarlierPictures()
    {
        const fs::path left = Path("earlier left.bmp");
        const fs::path right = Path("earlier right.bmp");
        WriteBmp32File(kEarlierLeft, left.string());
        WriteBmp32File(kEarlierRight, right.string());
        dialogs.openPictureAnswers = {OpenPictureChoice{left.string(), 1}, OpenPictureChoice{right.string(), 1}};
        UserClick("Button1");
        UserClick("Button2");
        ASSERT_TRUE(ws().LeftSlot.Ready && ws().RightSlot.Ready) << ::testing::PrintToString(dialogs.log);
        dialogs.log.clear();
    }

    // Nothing a refused file may touch has changed.
    ::testing::AssertionResult NothingChanged()
    {
        const std::pair<const char*, ::testing::AssertionResult> checks[] = {
            {"left slot, working", PicturesEqual(kEarlierLeft, ws().LeftSlot.Working)},
            {"left slot, as loaded", PicturesEqual(kEarlierLeft, ws().LeftSlot.Loaded)},
            {"left image", PicturesEqual(kEarlierLeft, Image(1)->Picture().pixels)},
            {"right slot, working", PicturesEqual(kEarlierRight, ws().RightSlot.Working)},
            {"right slot, as loaded", PicturesEqual(kEarlierRight, ws().RightSlot.Loaded)},
            {"right image", PicturesEqual(kEarlierRight, Image(2)->Picture().pixels)},
        };
        for (const auto& [what, result] : checks)
            if (!result) return ::testing::AssertionFailure() << what << ": " << result.message();
        if (!ws().LeftSlot.Ready || !ws().RightSlot.Ready) return ::testing::AssertionFailure() << "a slot is no longer ready";
        if (ws().LastPictureKind != 1)
            return ::testing::AssertionFailure() << "the dialog's entry became " << ws().LastPictureKind;
        return ::testing::AssertionSuccess();
    }

    ImageView* Image(int n) { return form.Control<ImageView>("Image" + QString::number(n)); }

    const TBitmap kEarlierLeft = FilledPicture(5, 4, Color{10, 20, 30});
    const TBitmap kEarlierRight = FilledPicture(5, 4, Color{40, 50, 60});
    testing::TempFolder scratch_{"zorvel-hostile"};
    const fs::path folder_ = scratch_.Dir();
};

struct RefusedFile {
    const char* name;
    std::function<fs::path()> make;  // makes the file and gives the name the dialog hands back
    int entry;                       // the dialog's filter entry: 1 bitmap, 2 JPEG
    std::string error;               // the error shown; "%s" stands for the file name
    bool asNobody = false;           // opened as the nobody user
};

TEST_F(HostileInputTest, RefusedFilesShowTheirErrorAndChangeNothing)
{
    const Bytes jpeg = Contents(kJpeg);
    const Bytes bitmap = EncodeBmp32(FilledPicture(6, 6, Color{1, 2, 3}));
    auto file = [this](const std::string& name, Bytes bytes) {
        return [this, name, bytes] {
            Write(Path(name), bytes);
            return Path(name);
        };
    };
    auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const std::string invalidBitmap = kInvalidBitmapMessage;
    const RefusedFile rows[] = {
        {"empty bitmap", file("empty.bmp", {}), 1, invalidBitmap},
        {"empty JPEG", file("empty.jpg", {}), 2, "JPEG error #42"},  // JERR_INPUT_EMPTY
        {"folder named like a bitmap", [this] { fs::create_directory(Path("folder.bmp")); return Path("folder.bmp"); },
         1, "Cannot open file \"%s\". Is a directory"},
        {"folder named like a JPEG", [this] { fs::create_directory(Path("folder.jpg")); return Path("folder.jpg"); },
         2, "Cannot open file \"%s\". Is a directory"},
        {"missing file", [this] { return Path("missing.bmp"); }, 1, "Cannot open file \"%s\". No such file or directory"},
        {"bitmap without read permission",
         [&] {
             Write(Path("secret.bmp"), bitmap);
             fs::permissions(Path("secret.bmp"), fs::perms::none);
             return Path("secret.bmp");
         },
         1, "Cannot open file \"%s\". Permission denied", true},
        {"JPEG without read permission",
         [&] {
             Write(Path("secret.jpg"), jpeg);
             fs::permissions(Path("secret.jpg"), fs::perms::none);
             return Path("secret.jpg");
         },
         2, "Cannot open file \"%s\". Permission denied", true},
        {"bitmap claiming 2^30 x 2^30 pixels", file("huge.bmp", BitmapClaiming(1 << 30, 1 << 30, 46)), 1, invalidBitmap},
        {"JPEG claiming 65000 x 65000 pixels", file("huge.jpg", WithJpegSize(kJpeg, 65000, 65000)), 2,
         "JPEG picture too large: 65000 x 65000 pixels (at most 536870912)"},
        {"progressive JPEG claiming 20000 x 20000 pixels", file("huge progressive.jpg", WithJpegSize(kProgressive, 20000, 20000)),
         2, "JPEG picture too large: 20000 x 20000 pixels in several scans need more than 1024 MiB to decode"},
        {"progressive JPEG of 600 scans", file("many scans.jpg", WithScans(kProgressive, 600)), 2,
         "JPEG picture has too many scans (more than 500)"},
        {"bitmap cut inside its header", file("cut header.bmp", cut(bitmap, 30)), 1, invalidBitmap},
        {"bitmap cut inside its rows", file("cut rows.bmp", cut(bitmap, bitmap.size() - 10)), 1, invalidBitmap},
        // The scan of the fixture starts at byte 609: without it there is no picture.
        {"JPEG cut before its scan", file("cut header.jpg", cut(jpeg, 600)), 2, "JPEG error #59"},  // JERR_SOF_NO_SOS
        {"JPEG cut after two bytes", file("cut start.jpg", cut(jpeg, 2)), 2, "JPEG error #51"},  // JERR_NO_IMAGE
        {"bitmap named .jpg", file("bitmap.jpg", bitmap), 2, "JPEG error #53"},  // JERR_NO_SOI
    };

    const bool canActAsNobody = FileAccessAsNobody().Effective();
    LoadEarlierPictures();
    for (const RefusedFile& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.asNobody && !canActAsNobody) {
            std::printf("skipped \"%s\": files cannot be opened as another user here\n", row.name);
            continue;
        }
        const fs::path path = row.make();
        std::string expected = "error: " + row.error;
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path.string());

        for (const char* command : {"Button1", "Button2"}) {
            SCOPED_TRACE(command);
            dialogs.log.clear();
            dialogs.openPictureAnswers = {OpenPictureChoice{path.string(), row.entry}};
            if (row.asNobody) {
                FileAccessAsNobody nobody;
                UserClick(command);
            } else {
                UserClick(command);
            }
            EXPECT_EQ(dialogs.log, (std::vector<std::string>{"open-picture: " + std::string(kOpenPictureFilter) + " #1",
                                                             expected}));
            EXPECT_TRUE(NothingChanged());
        }
    }
}

struct LoadedFile {
    const char* name;
    fs::path source;      // copied to the name; a bitmap is written when empty
    int entry;
    Bytes appended = {};  // bytes added at the end of the copy
};

TEST_F(HostileInputTest, OddButValidFilesLoad)
{
    const TBitmap pattern = FilledPicture(48, 32, Color{90, 80, 70});
    const LoadedFile rows[] = {
        {"name with spaces.bmp", {}, 1},
        {"левый снимок.bmp", {}, 1},
        {"-dash.bmp", {}, 1},
        {"name with spaces.jpg", kJpeg, 2},
        {"снимок ёж.jpeg", kJpeg, 2},
        {"-dash.jpg", kJpeg, 2},
        {"progressive.jpg", kProgressive, 2},
        // libjpeg stops reading at the end-of-picture marker.
        {"trailing garbage.jpg", kJpeg, 2, Bytes(5000, 0xA5)},
        {"trailing markers.jpg", kJpeg, 2, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0xFF, 0xD9}},
    };
    for (const LoadedFile& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = Path(row.name);
        TBitmap expected = pattern.Share();
        if (row.source.empty()) {
            WriteBmp32File(pattern, path.string());
        } else {
            Bytes bytes = Contents(row.source);
            bytes.insert(bytes.end(), row.appended.begin(), row.appended.end());
            Write(path, bytes);
            expected = ReadJpegFile(row.source.string());
        }
        // A name with a leading dash also goes to the left side bare, as a
        // command line could give it.
        const std::string leftName = row.name[0] == '-' ? std::string(row.name) : path.string();
        const fs::path previous = fs::current_path();
        fs::current_path(folder_);
        dialogs.log.clear();
        dialogs.openPictureAnswers = {OpenPictureChoice{leftName, row.entry}, OpenPictureChoice{path.string(), row.entry}};
        UserClick("Button1");
        UserClick("Button2");
        fs::current_path(previous);
        EXPECT_EQ(dialogs.log.size(), 2u) << ::testing::PrintToString(dialogs.log);
        EXPECT_TRUE(PicturesEqual(expected, ws().LeftSlot.Working));
        EXPECT_TRUE(PicturesEqual(expected, ws().RightSlot.Working));
        EXPECT_TRUE(ws().LeftSlot.Ready && ws().RightSlot.Ready);
    }
}

// A JPEG cut inside its scan loads as libjpeg reads it (and djpeg shows it):
// the rows that are there, the rest filled in.
TEST_F(HostileInputTest, JpegCutInsideItsScanLoadsWhatIsThere)
{
    const TBitmap whole = ReadJpegFile(kJpeg.string());
    dialogs.openPictureAnswers = {OpenPictureChoice{kTruncatedJpeg.string(), 2}};
    UserClick("Button1");
    ASSERT_TRUE(ws().LeftSlot.Ready) << ::testing::PrintToString(dialogs.log);
    const TBitmap& cut = ws().LeftSlot.Working;
    ASSERT_EQ(cut.Width(), whole.Width());
    ASSERT_EQ(cut.Height(), whole.Height());
    // The cut comes after the first two of the six 16 x 16 blocks: the top
    // left corner is whole (smoothing reaches a few pixels past a block).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(cut.Pixel(x, y), whole.Pixel(x, y)) << x << ", " << y;
    EXPECT_NE(cut.Pixel(0, 31), whole.Pixel(0, 31));
}

// Runs decode in a child whose address space may grow by 64 MiB at most and
// gives the message it was refused with, or what happened instead.
std::string RefusalWithLittleMemory(const std::function<void()>& decode)
{
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
        const rlimit bound{limit, limit};
        std::string message;
        if (::setrlimit(RLIMIT_AS, &bound) != 0) {
            message = "could not limit memory";
        } else {
            try {
                decode();
                message = "accepted";
            } catch (const PlatformError& e) {
                message = e.what();
            } catch (const std::bad_alloc&) {
                message = "out of memory";
            } catch (...) {
                message = "another exception";
            }
        }
        const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "could not run the child";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return message;
}

TEST(HostileSizes, AbsurdClaimsAreRefusedBeforeAllocating)
{
    const Bytes bitmap = BitmapClaiming(1 << 30, 1 << 30, 46);
    const Bytes jpeg = WithJpegSize(kJpeg, 65000, 65000);
    const Bytes progressive = WithJpegSize(kProgressive, 20000, 20000);
    const Bytes tallBitmap = BitmapClaiming(1, (1 << 29) - 1, 4);  // within the pixel limit, one row present
    const struct {
        const char* name;
        std::function<void()> decode;
        std::string message;
    } rows[] = {
        {"bitmap 2^30 x 2^30", [&] { DecodeBmp(bitmap.data(), bitmap.size()); }, kInvalidBitmapMessage},
        {"bitmap 1 x (2^29 - 1) with one row", [&] { DecodeBmp(tallBitmap.data(), tallBitmap.size()); }, kInvalidBitmapMessage},
        {"JPEG 65000 x 65000", [&] { DecodeJpeg(jpeg.data(), jpeg.size()); },
         "JPEG picture too large: 65000 x 65000 pixels (at most 536870912)"},
        {"progressive JPEG 20000 x 20000", [&] { DecodeJpeg(progressive.data(), progressive.size()); },
         "JPEG picture too large: 20000 x 20000 pixels in several scans need more than 1024 MiB to decode"},
    };
    for (const auto& row : rows) EXPECT_EQ(RefusalWithLittleMemory(row.decode), row.message) << row.name;
}

// Every known-bad file, the inputs the fuzz targets found among them, goes
// through both decoders: refused with the platform's error or decoded to a
// picture whose unused top bytes are 0, never a crash (the sanitizer build
// runs this too).
TEST(HostileFiles, KnownBadFilesAreRefusedOrDecodedCleanly)
{
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kData / "bad")) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const Bytes bytes = Contents(entry.path());
        const std::pair<const char*, TBitmap (*)(const std::uint8_t*, std::size_t)> decoders[] = {
            {"bitmap reader", DecodeBmp}, {"JPEG decoder", DecodeJpeg}};
        for (const auto& [decoder, decode] : decoders) {
            SCOPED_TRACE(entry.path().filename().string() + " through the " + decoder);
            try {
                const TBitmap picture = decode(bytes.data(), bytes.size());
                ASSERT_FALSE(picture.Empty());
                std::uint32_t topBytes = 0;
                for (int y = 0; y < picture.Height(); ++y)
                    for (int x = 0; x < picture.Width(); ++x) topBytes |= picture.Row(y)[x] >> 24;
                EXPECT_EQ(topBytes, 0u);
            } catch (const PlatformError&) {
            }
        }
    }
    EXPECT_GT(files, 0u);
}

class HostileOutputTest : public HostileInputTest {
protected:
    void SetUp() override
    {
        HostileInputTest::SetUp();
        LoadSlots(FilledPicture(64, 64, Color{200, 0, 0}), FilledPicture(64, 64, Color{0, 120, 90}));
        UserClick("Button7");
        ASSERT_TRUE(ws().ResultSlot.Ready);
        dialogs.log.clear();
    }

    std::size_t FilesIn(const fs::path& folder) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

// A result saved under an odd name reads back; an output folder that refuses
// the write, or a disk that fills up during it, leaves the previous file as it
// was and nothing else behind.
TEST_F(HostileOutputTest, OddNamesSaveAndFailedWritesKeepThePreviousFile)
{
    for (const char* name : {"result with spaces", "результат", "-result"}) {
        SCOPED_TRACE(name);
        const fs::path previous = fs::current_path();
        fs::current_path(folder_);
        dialogs.saveAnswers = {std::string(name)};
        UserClick("Button8");
        fs::current_path(previous);
        EXPECT_TRUE(PicturesEqual(ws().ResultSlot.Working, ReadBmpFile(Path(std::string(name) + ".bmp").string())));
    }
    EXPECT_EQ(dialogs.log.size(), 3u) << ::testing::PrintToString(dialogs.log);

    const fs::path out = folder_ / "out" / "stereo.bmp";
    fs::create_directory(out.parent_path());
    fs::permissions(out.parent_path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    WriteBmp32File(FilledPicture(3, 3, Color{1, 1, 1}), out.string());
    const Bytes before = Contents(out);
    dialogs.saveAnswers = {out.string()};
    dialogs.log.clear();

    {
        SCOPED_TRACE("read-only folder");
        fs::permissions(out.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
        {
            FileAccessAsNobody nobody;
            if (!nobody.Effective()) GTEST_SKIP() << "cannot open files as another user here";
            UserClick("Button8");
        }
        fs::permissions(out.parent_path(), fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(dialogs.log.back(), "error: Cannot write file \"" + out.string() + "\". Permission denied");
        EXPECT_EQ(Contents(out), before);
        EXPECT_EQ(FilesIn(out.parent_path()), 1u);
    }
    {
        SCOPED_TRACE("disk filling up during the write");
        // A file size limit stops the new file at 4 KiB of its 16 KiB, as a
        // full disk would. The limit's signal gets its default action, which
        // ends the process, as a program starts with it: the program itself
        // must keep it from ending.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit small{4096, old.rlim_max};
        std::signal(SIGXFSZ, SIG_DFL);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        UserClick("Button9");
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(dialogs.log.back(), "error: Cannot write file \"" + out.string() + "\". File too large");
        EXPECT_EQ(Contents(out), before);
        EXPECT_EQ(FilesIn(out.parent_path()), 1u);
    }
    {
        SCOPED_TRACE("full device");
        ws().BatchOutputName = "/dev/full";  // written without a dialog, and without ".bmp" appended
        UserClick("Button8");
        EXPECT_EQ(dialogs.log.back(), "error: Cannot write file \"/dev/full\". No space left on device");
        ws().BatchOutputName.clear();
    }
    // The window goes on working: the same file is written now.
    dialogs.saveAnswers = {out.string()};
    UserClick("Button8");
    EXPECT_TRUE(PicturesEqual(ws().ResultSlot.Working, ReadBmpFile(out.string())));
    EXPECT_TRUE(ws().ResultSlot.Ready);
}

}  // namespace
}  // namespace zorvel
