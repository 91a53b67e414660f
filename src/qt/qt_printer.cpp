#include "qt_printer.h"

#include "qt_convert.h"
#include "qt_print_server.h"

#include "forms/printer.h"

#include <QCoreApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRectF>
#include <QString>

#include <cmath>
#include <optional>

namespace forms::qt {

namespace {

RuntimeError no_printer() { return { errors::device_unavailable, "The printer is not available" }; }
RuntimeError printer_error() { return { errors::printer_error, "Printer error" }; }

// What the toolkit's printer uses for a high-resolution page, whichever the destination.
constexpr double high_resolution = 1200;

class QtPrinterDevice final : public PrinterDevice {
public:
    QtPrinterDevice() = default;

    ~QtPrinterDevice() override
    {
        if (m_painter.isActive())
            m_painter.end();
    }

    ErrorOr<void> set_orientation(std::int16_t orientation) override
    {
        TRY(bind());
        m_orientation = orientation;
        return apply_page_layout();
    }

    std::int16_t orientation() const override { return m_orientation; }

    ErrorOr<double> drawable_width() const override
    {
        TRY(bind());
        return m_printer->pageRect(QPrinter::DevicePixel).width();
    }

    ErrorOr<double> drawable_height() const override
    {
        TRY(bind());
        return m_printer->pageRect(QPrinter::DevicePixel).height();
    }

    double dpi_x() const override { return m_printer ? m_printer->resolution() : high_resolution; }
    double dpi_y() const override { return m_printer ? m_printer->resolution() : high_resolution; }

    ErrorOr<void> draw_image(Surface const& pixels, double x, double y, double width, double height) override
    {
        if (!m_painter.isActive()) {
            TRY(bind());
            if (!m_painter.begin(&*m_printer))
                return printer_error();
            m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Otherwise the page would carry the picture as a JPEG, blurring its edges.
            m_painter.setRenderHint(QPainter::LosslessImageRendering);
        }
        if (pixels.is_empty() || width == 0 || height == 0)
            return {};
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
            return printer_error();

        // A negative extent mirrors the picture across that side of the rectangle.
        bool mirror_across = width < 0;
        bool mirror_down = height < 0;
        QImage image = copy_surface(pixels);
        if (mirror_across || mirror_down)
            image = image.mirrored(mirror_across, mirror_down);
        QRectF target(mirror_across ? x + width : x, mirror_down ? y + height : y, std::fabs(width), std::fabs(height));
        m_painter.drawImage(target, image);
        return {};
    }

    ErrorOr<void> end_document() override
    {
        if (!m_painter.isActive())
            return {};
        bool ended = m_painter.end();
        if (!ended || m_printer->printerState() == QPrinter::Error || m_printer->printerState() == QPrinter::Aborted)
            return printer_error();
        // Qt does not say whether the print system took the job it handed over.
        if (auto refused = refused_job(cups_calls()))
            return *refused;
        return {};
    }

    void abort_document() override
    {
        if (!m_painter.isActive())
            return;
        m_printer->abort();
        m_painter.end();
    }

private:
    // Follows the desktop's default destination and its default paper between
    // documents; an open document stays with the ones it began on.
    ErrorOr<void> bind() const
    {
        if (m_painter.isActive())
            return {};
        // The toolkit's own lookups wait for the server far longer, and in
        // this thread: ask first on a connection whose waits are bounded.
        if (!print_server_answers(cups_calls())) {
            m_bound.clear();
            return no_printer();
        }
        // Made only now: making the printer already looks for the destination.
        if (!m_printer)
            m_printer.emplace(QPrinter::HighResolution);
        QPrinterInfo const destination = QPrinterInfo::defaultPrinter();
        if (destination.isNull()) {
            m_bound.clear();
            return no_printer();
        }
        QString const name = destination.printerName();
        bool changed = false;
        if (name != m_bound) {
            m_bound.clear();
            m_printer->setOutputFormat(QPrinter::NativeFormat);
            m_printer->setPrinterName(name);
            if (m_printer->outputFormat() != QPrinter::NativeFormat || m_printer->printerName() != name || !m_printer->isValid())
                return printer_error();
            m_printer->setFullPage(false);
            QString title = QCoreApplication::applicationName();
            m_printer->setDocName(title.isEmpty() ? QStringLiteral("Zorvane") : title);
            m_bound = name;
            changed = true;
        }
        // The toolkit keeps the paper it began with for as long as the
        // destination has it; the destination's owner may have chosen another
        // (the queue's default, or the user's own default for it).
        QPageSize const paper = destination.defaultPageSize();
        if (paper.isValid() && !paper.isEquivalentTo(m_printer->pageLayout().pageSize())) {
            if (!m_printer->setPageSize(paper))
                return printer_error();
            changed = true;
        }
        if (changed)
            return apply_page_layout();
        return {};
    }

    // The drawing area is all that the printer can print on: the only margins
    // are the printer's own.
    ErrorOr<void> apply_page_layout() const
    {
        auto orientation = m_orientation == orientations::landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
        if (!m_printer->setPageOrientation(orientation))
            return printer_error();
        QPageLayout const layout = m_printer->pageLayout();
        if (!m_printer->setPageMargins(layout.minimumMargins(), layout.units()))
            return printer_error();
        return {};
    }

    mutable std::optional<QPrinter> m_printer;
    QPainter m_painter;
    mutable QString m_bound;
    std::int16_t m_orientation { orientations::portrait };
};

}

std::unique_ptr<PrinterDevice> make_qt_printer_device()
{
    return std::make_unique<QtPrinterDevice>();
}

ErrorOr<PrinterDevice*> QtPrinter::default_printer()
{
    // Made on first use: looking for printers can take a while.
    if (!m_device)
        m_device = make_qt_printer_device();
    return m_device.get();
}

}
