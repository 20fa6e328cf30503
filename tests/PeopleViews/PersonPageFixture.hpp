#pragma once

#include "AppSupport/KeySpy.hpp"
#include "AppSupport/ViewModelTest.hpp"
#include "Pebblenook/PeopleViews/PersonPage.hpp"
#include "PeopleViews/ScopedQtLocale.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pebblenook::test {

// A person page over a model on a temporary catalogue, with helpers that store faces
// and people as the faces pass and the people operations would.
class PersonPageTest : public ViewModelTest {
protected:
    // A face row as the faces pass stores it. Faces carry a model id of their own, so
    // that a re-sort of the person leaves them where the answers put them.
    struct StoredFace {
        std::int64_t fileId = 0;
        std::optional<std::int64_t> person = std::nullopt;
        int state = 0;
        std::optional<double> t = std::nullopt;
        double x = 0.5;
        double quality = 0.5;
        std::optional<double> score = std::nullopt;
    };
    struct Placement {
        std::optional<std::int64_t> person;
        int state = 0;
        bool operator==(const Placement&) const = default;
        friend void PrintTo(const Placement& placement, std::ostream* out) {
            *out << "person " << (placement.person ? std::to_string(*placement.person) : "none") << " state "
                 << placement.state;
        }
    };

    std::int64_t addPerson(const std::string& name);
    std::int64_t addFace(const StoredFace& face);
    void reject(std::int64_t faceId, std::int64_t personId);

    Placement placement(std::int64_t faceId);
    std::set<std::int64_t> rejections(std::int64_t personId);
    std::optional<std::string> personName(std::int64_t personId);
    bool personHidden(std::int64_t personId);

    // The page of the person, shown, with its first load applied.
    std::unique_ptr<app::PersonPage> openPage(std::int64_t personId);
};

} // namespace pebblenook::test
