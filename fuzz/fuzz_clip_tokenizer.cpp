// Search text into the image/text model's tokenizer, over a small merges file:
// exactly the context's ids, whatever the text.
#include "FuzzChecks.hpp"

#include "PebblenookCore/CLIP/CLIPTokenizer.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace pebblenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto tokenizer = [] {
        const auto file = std::filesystem::temp_directory_path() / ("pn-fuzz-merges-" + std::to_string(::getpid()));
        std::ofstream(file) << "#version: 0.2\ng r\nr e\nre d</w>\nb l\nbl u\nblu e</w>\ne e\ngr ee\ngree n</w>\na a\naa aa\n";
        auto made = std::make_unique<CLIPTokenizer>(file);
        std::filesystem::remove(file);
        return made;
    }();
    fuzz::expect(tokenizer->encode(fuzz::bytes(data, size), 77).size() == 77);
    return 0;
}
