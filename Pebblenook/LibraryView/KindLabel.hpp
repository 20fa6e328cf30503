#pragma once

#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QString>

namespace pebblenook::app {

// What an entry of a folder is, in words: "Folder", "JPG image", "ZIP file", or the
// kind alone ("Video", "File") when the file has no extension.
QString kindLabel(const FileRecord& file);

} // namespace pebblenook::app
