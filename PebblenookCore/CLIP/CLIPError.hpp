#pragma once

#include <stdexcept>
#include <string>

namespace pebblenook {

// An image/text model file without the input the model needs.
class CLIPError : public std::runtime_error {
public:
    static CLIPError badModel(const std::string& what) { return CLIPError(what); }

private:
    explicit CLIPError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace pebblenook
