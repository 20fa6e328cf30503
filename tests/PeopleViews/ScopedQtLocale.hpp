#pragma once

#include <QLocale>

namespace pebblenook::test {

// Makes one locale the application's default for a scope, then puts the old one back.
class ScopedQtLocale {
public:
    explicit ScopedQtLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedQtLocale() { QLocale::setDefault(old_); }
    ScopedQtLocale(const ScopedQtLocale&) = delete;
    ScopedQtLocale& operator=(const ScopedQtLocale&) = delete;

private:
    QLocale old_;
};

} // namespace pebblenook::test
