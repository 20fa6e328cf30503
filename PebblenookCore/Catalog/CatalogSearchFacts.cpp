#include "PebblenookCore/Catalog/Catalog.hpp"

namespace pebblenook {

Catalog::CameraNames Catalog::cameraNames() const {
    return pool_->read([](Connection& db) {
        const auto text = [](const Row& row) { return row.at<std::string>(0); };
        CameraNames names;
        names.makes = db.fetchAll<std::string>("SELECT DISTINCT make FROM media_info WHERE make IS NOT NULL", {}, text);
        names.models = db.fetchAll<std::string>("SELECT DISTINCT model FROM media_info WHERE model IS NOT NULL", {}, text);
        return names;
    });
}

std::vector<NamedPerson> Catalog::namedPeople() const {
    return pool_->read([](Connection& db) {
        return db.fetchAll<NamedPerson>("SELECT id, name FROM people WHERE name <> '' AND hidden = 0", {},
                                        [](const Row& row) {
                                            return NamedPerson{row.get<std::int64_t>("id"), row.get<std::string>("name")};
                                        });
    });
}

} // namespace pebblenook
