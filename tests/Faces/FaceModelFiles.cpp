#include "Faces/FaceModelFiles.hpp"

#include "Faces/FaceModelScript.hpp"
#include "Support/PythonScript.hpp"

namespace pebblenook::test {

void writeFaceModels(const std::filesystem::path& folder) {
    runPython(std::string(faceModelScript) + "\nwrite_models(sys.argv[1])\n", {folder.string()}, folder);
}

} // namespace pebblenook::test
