#include "PeopleViews/PersonPageFixture.hpp"

#include <QSignalSpy>

#include <string>

namespace pebblenook::app {
namespace {

using test::PersonPageTest;

// Single answers each ask for a re-sort after a wait; only the last of a quick run sorts.
TEST_F(PersonPageTest, FiveQuickSingleAnswersSortThePersonOnce) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    for (int i = 0; i < 6; ++i) {
        addFace({.fileId = addFile(drive, "s" + std::to_string(i) + ".jpg", 1000 + i),
                 .person = anna,
                 .state = 0,
                 .score = 0.9 - i * 0.01});
    }
    auto page = openPage(anna);
    QSignalSpy loads(page.get(), &PersonPage::loadFinished);
    const int version = model->peopleVersion();

    for (int answer = 0; answer < 5; ++answer) page->answer(page->toReview().front(), answer % 2 == 0);
    settle();
    EXPECT_EQ(model->peopleVersion(), version);
    EXPECT_EQ(delayed.size(), 5u);

    runDelayed();
    EXPECT_EQ(model->peopleVersion(), version + 1);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(page->toReview().size(), 1u);
}

} // namespace
} // namespace pebblenook::app
