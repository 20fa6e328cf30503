#pragma once

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/PdfObjects.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// A catalogue with one folder drive on a temp tree the test fills: a folder drive is
// "there" while its folder exists, so a test can pull it by removing the folder.
class WorkerFixture : public CatalogFixture {
protected:
    TempDirectory disk{"pebblenook-drive"};
    std::int64_t drive = 0;

    void SetUp() override {
        drive = addDrive("Disk", true, disk.path().string());
        execute("UPDATE drives SET folder_path = mount_path WHERE id = ?", {drive});
    }

    std::filesystem::path onDisk(const std::string& relative) const { return disk.path() / relative; }

    // Runs Debian's ffmpeg quietly; fixtures are made with it.
    static void ffmpeg(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-v", "error", "-nostdin", "-y"});
        const auto result =
            platform::ChildProcess::run("/usr/bin/ffmpeg", arguments, std::chrono::minutes(2));
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->exitStatus, 0) << result->standardError;
    }

    // A one-page PDF of `width` x `height` points showing `text` in Helvetica.
    static std::string minimalPDF(const std::string& text, int width = 612, int height = 792) {
        const std::string content = "BT /F1 24 Tf 72 " + std::to_string(height - 100) + " Td (" + text + ") Tj ET";
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        return assemblePDF(objects);
    }
};

} // namespace pebblenook::test
