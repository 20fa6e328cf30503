#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pebblenook::app {

// What the results show when a search finds nothing: with filters set, "No Results"
// and a Clear Filters button; without, the usual words of a search that found nothing.
class ResultsEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ResultsEmptyState(QWidget* parent = nullptr);

    void present(const QString& query, bool filtered);
    QString title() const;
    QString description() const;
    bool offersClearFilters() const;

    // "Nothing matches “{query}” with these filters."
    static QString filteredDescription(const QString& query);

Q_SIGNALS:
    void clearFiltersClicked();

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* clear_;
};

} // namespace pebblenook::app
