#pragma once

#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"
#include "PebblenookCore/Faces/Person.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace pebblenook {
class Catalog;
}

namespace pebblenook::app {

class AppModel;
class FaceReview;
class PersonFiles;
class PersonHeader;
class RefusedFaces;
class UndoAllBar;

// The page of one named person: the header with rename, join, hide and forget; the
// review of suggested faces with Yes and No; the person's photos and clips; the faces
// the user said are someone else. Every answer leaves the page's lists at once, is
// written in the background and ends in a re-sort of the person, whose people note
// makes the page load again. The page follows the model's people drive filter.
class PersonPage : public QWidget {
    Q_OBJECT

public:
    // What one load reads at most.
    static constexpr int suggestionLimit = 400;
    static constexpr int refusedLimit = 2000;
    static constexpr int fileLimit = 2000;
    // Grid cells are made this many at a time, the next batch when the user nears the end.
    static constexpr std::size_t cellBatch = 60;

    // The last answer given to all shown faces, which Undo takes back.
    struct AnswerToAll {
        // Every answered face with its copies, in order.
        std::vector<std::int64_t> ids;
        bool yes = true;
        // Faces answered, copies not counted.
        int count = 0;
        bool operator==(const AnswerToAll&) const = default;
    };

    explicit PersonPage(AppModel& model, std::int64_t personId, QWidget* parent = nullptr);
    ~PersonPage() override;

    // A fresh value of the person (after a rename, say); the page's state stays.
    void setPerson(const Person& person);
    const Person& person() const { return person_; }
    // Every other named, visible person, for "Same Person As".
    const std::vector<Person>& others() const { return others_; }
    // The drive the people views are limited to; none for all drives.
    const std::optional<Drive>& drive() const { return drive_; }

    // --- State
    const std::vector<FaceEntry>& toReview() const { return toReview_; }
    const std::vector<FaceEntry>& refusedFaces() const { return refusedFaces_; }
    const std::vector<SearchResult>& files() const { return files_; }
    const std::map<std::int64_t, int>& copies() const { return copies_; }
    std::optional<std::int64_t> selected() const { return selected_; }
    bool isRenaming() const { return renaming_; }
    bool showNo() const { return showNo_; }
    bool isLoaded() const { return loaded_; }
    const std::optional<AnswerToAll>& lastAll() const { return lastAll_; }
    // The forget confirmation while it is up.
    QMessageBox* forgetConfirmation() const { return confirmForget_; }

    // --- Header actions
    void select(std::optional<std::int64_t> fileId);
    void startRenaming();
    // Ends the name field and writes its text, trimmed, when it is a new name.
    void rename();
    // Joins this person into `into`, then goes back.
    void merge(const Person& into);
    void hide();
    void askToForget();
    void forget();

    // --- Answers
    void answer(const FaceEntry& entry, bool yes);
    void answerAll(bool yes);
    void undoAll();
    // Takes the person out of every copy of the file.
    void notThem(const FileRecord& record);
    void takeBack(const FaceEntry& entry);
    void toggleRefused();

    // --- Parts, for the hosting window and tests
    PersonHeader* header() const { return header_; }
    UndoAllBar* undoBar() const { return undoBar_; }
    FaceReview* review() const { return review_; }
    PersonFiles* filesSection() const { return filesSection_; }
    RefusedFaces* refused() const { return refused_; }
    QScrollArea* scrollArea() const { return scroll_; }

Q_SIGNALS:
    // Back to the people overview.
    void backRequested();
    // A load was applied to the page.
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Loaded;

    void buildLayout();
    void followModel();
    void refreshDrive();
    void refreshOthers();
    QString loadKey() const;
    void reloadIfKeyChanged();
    void reload();
    void apply(Loaded loaded);
    void refreshHeader();
    void refreshUndo();
    void refreshReview();
    void refreshFiles();
    void refreshRefused();
    void growCellsNearEnd();
    void openMenu(const SearchResult& hit, const QPoint& at);
    void handOverPreviews();
    std::optional<std::filesystem::path> previewLocation(const SearchResult& hit, bool isSelected) const;
    bool handleKey(QKeyEvent* event);

    // Writes off the main thread, then notes the people change and, with goBack, returns
    // to the overview. Errors of the write are dropped: the reload shows the truth.
    void change(std::function<void(Catalog&)> write, bool goBack);
    // Writes an answer off the main thread, then asks the model to re-sort the person.
    // Until the write is done, a load does not bring back the faces or files answered.
    void sendAnswer(std::function<void(Catalog&)> write, bool wait, std::vector<std::int64_t> faces,
                    std::vector<std::int64_t> files);

    AppModel& model_;
    Person person_;
    std::vector<Person> others_;
    std::optional<Drive> drive_;

    std::vector<FaceEntry> toReview_;
    std::vector<FaceEntry> refusedFaces_;
    std::vector<SearchResult> files_;
    std::map<std::int64_t, int> copies_;
    std::optional<std::int64_t> selected_;
    bool renaming_ = false;
    bool showNo_ = false;
    bool loaded_ = false;
    std::optional<AnswerToAll> lastAll_;
    QPointer<QMessageBox> confirmForget_;

    // Faces and files answered whose write has not finished, with how many answers each.
    std::map<std::int64_t, int> answeringFaces_;
    std::map<std::int64_t, int> answeringFiles_;

    LatestRequest loads_;
    std::optional<QString> requestedKey_;
    bool shown_ = false;
    std::size_t cellLimit_ = cellBatch;

    PersonHeader* header_ = nullptr;
    UndoAllBar* undoBar_ = nullptr;
    FaceReview* review_ = nullptr;
    PersonFiles* filesSection_ = nullptr;
    RefusedFaces* refused_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

} // namespace pebblenook::app
