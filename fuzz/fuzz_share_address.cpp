// Mount-table sources of shares: whatever address comes out passes the URL check,
// so the share can always be connected again.
#include "FuzzChecks.hpp"

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Drives/ShareAddress.hpp"

using namespace pebblenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto source = fuzz::bytes(data, size);
    for (const char* type : {"cifs", "nfs", "fuse.sshfs"}) {
        if (const auto address = ShareAddress::fromMountSource(type, source)) {
            fuzz::expect(isValidURL(*address));
            fuzz::expect(ShareAddress::stripUser(*address).has_value());
        }
    }
    (void)ShareAddress::stripUser(source);
    return 0;
}
