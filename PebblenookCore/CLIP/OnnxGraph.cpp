/*
 * Reads a model file's declared inputs and outputs straight from its protocol-buffer bytes, by
 * hand. read() maps the file read-only and walks the top-level fields to the graph. It hands each
 * input or output entry to value(), which descends through type, tensor type and shape to collect
 * the name, element type and dimensions. Initializer entries contribute only their names, which
 * are used to drop weights listed as inputs. Fields is a cursor over one message's bytes and
 * throws on any length that runs past them.
 */
#include "PebblenookCore/CLIP/OnnxGraph.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace pebblenook {

namespace {

// The protocol-buffer wire format, only as far as the model's description needs it.
// Every length is checked against the bytes left, so a damaged file throws.
class Fields {
public:
    explicit Fields(std::string_view bytes) : rest_(bytes) {}

    struct Field {
        std::uint32_t number = 0;
        std::uint64_t varint = 0;    // wire type 0
        std::string_view bytes;     // wire type 2
    };

    // The key packs the field number above three wire-type bits, e.g. key 0x3A is field 7 with
    // wire type 2. Fixed 64- and 32-bit values are skipped, and group or unknown wire types throw
    // because their length cannot be found here.
    bool next(Field& field) {
        if (rest_.empty()) return false;
        const auto key = varint();
        field = {};
        field.number = std::uint32_t(key >> 3);
        switch (key & 7) {
        case 0: field.varint = varint(); break;
        case 1: skip(8); break;
        case 2: {
            const auto length = varint();
            if (length > rest_.size()) broken();
            field.bytes = rest_.substr(0, std::size_t(length));
            rest_.remove_prefix(std::size_t(length));
            break;
        }
        case 5: skip(4); break;
        default: broken();
        }
        return true;
    }

private:
    [[noreturn]] static void broken() { throw std::runtime_error("the model file is damaged"); }

    // Base-128, low group first, at most ten bytes (shifts 0 to 63). E.g. 96 01 gives 0x16 + (1 <<
    // 7) = 150; an eleventh byte or a value cut off by the end throws.
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (rest_.empty()) broken();
            const auto byte = std::uint8_t(rest_.front());
            rest_.remove_prefix(1);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        broken();
    }
    void skip(std::size_t count) {
        if (count > rest_.size()) broken();
        rest_.remove_prefix(count);
    }

    std::string_view rest_;
};

// ModelProto.graph, GraphProto.initializer/input/output, TensorProto.name,
// ValueInfoProto.name/type, TypeProto.tensor_type, Tensor.elem_type/shape,
// TensorShapeProto.dim, Dimension.dim_value/dim_param.
constexpr std::uint32_t modelGraph = 7, graphInitializer = 5, graphInput = 11, graphOutput = 12, tensorName = 8,
                        valueName = 1, valueType = 2, typeTensor = 1, tensorElementType = 1, tensorShape = 2,
                        shapeDimension = 1, dimensionValue = 1;

// Descends from the value into its type, tensor type, shape and dimensions. A dimension without
// dim_value, or with 0, becomes -1, so a shape declared as [batch, 3, 224, 224] reads [-1, 3, 224,
// 224].
OnnxGraph::Value value(std::string_view bytes) {
    OnnxGraph::Value value;
    Fields fields(bytes);
    Fields::Field field;
    while (fields.next(field)) {
        if (field.number == valueName) value.name = std::string(field.bytes);
        if (field.number != valueType) continue;
        Fields type(field.bytes);
        Fields::Field typeField;
        while (type.next(typeField)) {
            if (typeField.number != typeTensor) continue;
            value.isTensor = true;
            Fields tensor(typeField.bytes);
            Fields::Field tensorField;
            while (tensor.next(tensorField)) {
                if (tensorField.number == tensorElementType) value.elementType = int(tensorField.varint);
                if (tensorField.number != tensorShape) continue;
                Fields shape(tensorField.bytes);
                Fields::Field dim;
                while (shape.next(dim)) {
                    if (dim.number != shapeDimension) continue;
                    std::int64_t size = -1;
                    Fields dimension(dim.bytes);
                    Fields::Field part;
                    while (dimension.next(part)) {
                        if (part.number == dimensionValue) size = std::int64_t(part.varint);
                    }
                    value.shape.push_back(size > 0 ? size : -1);
                }
            }
        }
    }
    return value;
}

// Maps the whole file read-only and private. The descriptor is closed once mapped, since the
// mapping outlives it, and the destructor unmaps. A zero-size file is not mapped and yields empty
// bytes, which read() then refuses for lacking a graph.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
        struct stat facts {};
        // Directories and other non-regular files are refused before mapping.
        if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
            ::close(fd);
            throw std::runtime_error("not a model file: " + file.string());
        }
        size_ = std::size_t(facts.st_size);
        if (size_ > 0) {
            data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data_ == MAP_FAILED) data_ = nullptr;
        }
        ::close(fd);
        if (size_ > 0 && !data_) throw std::runtime_error("cannot read " + file.string());
    }
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(data_), data_ ? size_ : 0}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

// The field views point into the mapping. value() and the weights set copy them into strings, so
// nothing outlives `mapped`, which is unmapped on return.
OnnxGraph OnnxGraph::read(const std::filesystem::path& file) {
    const MappedFile mapped(file);
    Fields model(mapped.bytes());
    Fields::Field field;
    bool found = false;
    OnnxGraph graph;
    std::set<std::string, std::less<>> weights;
    while (model.next(field)) {
        if (field.number != modelGraph) continue;
        found = true;
        Fields parts(field.bytes);
        Fields::Field part;
        while (parts.next(part)) {
            if (part.number == graphInput) graph.inputs.push_back(value(part.bytes));
            if (part.number == graphOutput) graph.outputs.push_back(value(part.bytes));
            if (part.number == graphInitializer) {
                Fields tensor(part.bytes);
                Fields::Field tensorField;
                while (tensor.next(tensorField)) {
                    if (tensorField.number == tensorName) weights.emplace(tensorField.bytes);
                }
            }
        }
    }
    // A file without a graph or without outputs is refused here, so callers may use
    // outputs.front().
    if (!found || graph.outputs.empty()) throw std::runtime_error("not a model file: " + file.string());
    // Older exports list their weights among the inputs too.
    std::erase_if(graph.inputs, [&](const Value& input) { return weights.contains(input.name); });
    return graph;
}

} // namespace pebblenook
