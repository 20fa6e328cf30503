#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/Person.hpp"

#include <QWidget>

class QLabel;

namespace pebblenook::app {

class FaceCrop;

// One named person in the People page's grid: the cover face with a badge of faces
// waiting for a yes or no, the name and the counts. It has no action of its own;
// the page wraps it in a button. Cells are reused: `setPerson` refills one.
class PersonCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int cropSize = 84;

    explicit PersonCell(CatalogPaths paths, QWidget* parent = nullptr);
    PersonCell(CatalogPaths paths, const Person& person, QWidget* parent = nullptr);

    void setPerson(const Person& person);
    const Person& person() const { return person_; }

    FaceCrop* crop() const { return crop_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();
    void placeBadge();

    Person person_;
    FaceCrop* crop_;
    QLabel* badge_;
    QLabel* name_;
    QLabel* files_;
    QLabel* toCheck_;
};

} // namespace pebblenook::app
