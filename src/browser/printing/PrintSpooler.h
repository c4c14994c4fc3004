#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

// A document for the system's print spooler: a PDF whose pages are all of one size.
struct SpoolJob {
    QString printer;
    QString title;
    QByteArray pdf;
    // The page, in millimetres; the printer is asked for paper of exactly this size.
    QSizeF pageMm;
};

// Hands the PDF to the spooler (CUPS on Linux and macOS; on Windows the printer's driver).
// Blocks until the spooler has taken it, so it runs on a thread of its own. Returns an empty
// text, or why the spooler did not take it, in words for the merchant.
QString spoolPdf(const SpoolJob& job);
