// Resident memory over a working session: cycles of load left (a JPEG), load
// right (a bitmap), filter both, join and save, on 12-megapixel pictures,
// through the real main window with scripted dialogs, shown on Qt's
// offscreen platform so that the pictures are painted too. Prints the
// resident memory after each cycle and exits with 1 when a later cycle ends
// more than 10 % above the first: memory must not grow from cycle to cycle.
//
//   memory_cycles [cycles]     (20 by default)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <unistd.h>

#include <jpeglib.h>

#include "formats/BmpWriter.h"
#include "support/ScriptedDialogs.h"
#include "windows/Unit1.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double ResidentMiB()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

unsigned char Channel(int x, int y, int c)
{
    return static_cast<unsigned char>((x * (c + 1) / 16 + y * (3 - c) / 12 + ((x ^ y) & 15)) & 0xFF);
}

// A photograph-sized JPEG (quality 90, 4:2:0) written with libjpeg.
bool WriteJpeg(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // a failure here ends the benchmark with libjpeg's message
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + c] = Channel(x, y, c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

zorvel::TBitmap Picture()
{
    zorvel::TBitmap picture;
    picture.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        for (int x = 0; x < kWidth; ++x)
            row[x] = zorvel::PackColor(zorvel::Color{Channel(y, x, 2), Channel(x, y, 0), Channel(y, x, 1)});
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 20;
    if (cycles < 2) {
        std::fprintf(stderr, "usage: %s [cycles, at least 2]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const fs::path folder = fs::temp_directory_path() / ("zorvel-memory-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string left = (folder / "left.jpg").string();
    const std::string right = (folder / "right.bmp").string();
    const std::string result = (folder / "result").string();
    if (!WriteJpeg(left)) {
        std::fprintf(stderr, "cannot write %s\n", left.c_str());
        return 2;
    }
    zorvel::WriteBmp32File(Picture(), right);

    zorvel::testing::ScriptedDialogs dialogs;
    int status = 0;
    {
        zorvel::Workspace workspace;
        zorvel::TForm1 form(workspace, dialogs);
        form.show();
        QApplication::processEvents();
        std::printf("%d x %d pictures, %d cycles; resident memory at the start %.1f MiB\n", kWidth, kHeight, cycles,
                    ResidentMiB());

        std::vector<double> resident;
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            dialogs.log.clear();
            dialogs.openPictureAnswers = {zorvel::OpenPictureChoice{left, 2}, zorvel::OpenPictureChoice{right, 1}};
            dialogs.saveAnswers = {result};
            // Each step as a user's click runs it: through the application-level handler.
            for (const char* button : {"Button1", "Button2", "Button3", "Button4", "Button7", "Button8"}) {
                form.RunCommand([&form, button] { form.Click(button); });
                QApplication::processEvents();
            }
            // The two open dialogs and the save dialog, and nothing else.
            if (dialogs.log.size() != 3) {
                std::fprintf(stderr, "cycle %d did not run as scripted:\n", cycle);
                for (const std::string& line : dialogs.log) std::fprintf(stderr, "  %s\n", line.c_str());
                status = 2;
                break;
            }
            resident.push_back(ResidentMiB());
            const double growth = resident.back() / resident.front() - 1;
            std::printf("cycle %2d: resident %7.1f MiB (%+5.1f %% of cycle 1)\n", cycle, resident.back(), growth * 100);
            if (growth > 0.10) status = 1;
        }
        if (status == 1) std::printf("FAILED: resident memory grew more than 10 %% over cycle 1\n");
        if (status == 0) std::printf("resident memory stayed within 10 %% of cycle 1\n");
    }
    fs::remove_all(folder);
    return status;
}
