#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pebblenook::test {

// The file's row as a pass's job would hold it; a missing row gives a record with only the id.
FileRecord fileRow(const Catalog& catalog, std::int64_t fileId);

// A fresh catalogue in a temporary root, with helpers to add drives and files.
class CatalogFixture : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-catalog"};
    std::shared_ptr<Catalog> catalog = std::make_shared<Catalog>(CatalogPaths(dir.path() / "root"));

    // Adds a drive row; returns its id.
    std::int64_t addDrive(const std::string& name, bool mounted = false, const std::string& mountPath = {});
    // Adds a file row with the initial pass values a walk would give it; returns its id.
    std::int64_t addFile(std::int64_t driveId, const std::string& path, std::int64_t size = 100,
                         bool isDir = false, double modified = 1'700'000'000);
    std::int64_t count(const std::string& sql);
    FileRecord fileRow(std::int64_t fileId) const { return test::fileRow(*catalog, fileId); }
    // Runs one statement in its own write transaction.
    void execute(const std::string& sql, Arguments arguments = {});
};

} // namespace pebblenook::test
