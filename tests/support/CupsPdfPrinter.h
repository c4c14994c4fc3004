#pragma once

#include <QProcess>
#include <QSet>
#include <QSizeF>
#include <QStringList>

namespace testsupport {

// A PDF printer of Debian's cups-pdf on the system's CUPS, under a name of its own: the
// scheduler is started (cupsd -f) when none runs and stopped with the object, and the
// printer is removed with it. cups-pdf writes each job to the PDF folder of its owner's
// home (from the account database, not HOME: /root/PDF for root); the files its jobs wrote
// go with the object too.
class CupsPdfPrinter {
public:
    CupsPdfPrinter();
    ~CupsPdfPrinter();

    // What is missing for it ("cupsd", "lpadmin", the PPD, pdfinfo…); empty when all is there.
    static QString missingTools();
    // Empty when the printer is ready; otherwise why it is not.
    QString failure() const { return m_failure; }
    const QString& name() const { return m_name; }
    // Where its jobs land.
    QString outputFolder() const;

    // The PDF files its jobs wrote since it was made (or since the last forgetOutput()),
    // in the order of the jobs.
    QStringList newOutput() const;
    void forgetOutput();
    // Removes the printer from CUPS now, as a merchant's unplugged printer goes.
    bool remove();
    // Makes CUPS take or refuse the printer's new jobs (cupsaccept, cupsreject).
    bool setAcceptingJobs(bool accepting);

    // What pdfinfo and pdftotext say of a file: its pages, the first page's size in points
    // and its text.
    static int pageCount(const QString& pdf);
    static QSizeF pageSizePoints(const QString& pdf);
    static QString text(const QString& pdf);

private:
    QString m_name;
    QString m_failure;
    QProcess m_cupsd;
    bool m_added = false;
    QSet<QString> m_before;
    QSet<QString> m_there;
};

} // namespace testsupport
