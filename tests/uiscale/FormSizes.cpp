/*
 * Reads every .ui file under a folder with a stream reader and keeps, for each form keyed by its
 * file's base name, the minimum size, maximum size and free geometry of each named widget.
 * readWidget and readLayout call each other recursively, and each consumes its element through its
 * end tag, so the caller's loop goes on at the next sibling. The first file that cannot be read
 * stops the scan, and its message stays in the error string.
 */
#include "FormSizes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <QXmlStreamReader>

namespace {
int readNumber(QXmlStreamReader& xml)
{
    // Text that is not a number reads as 0, because toInt returns 0 when it fails.
    return xml.readElementText().trimmed().toInt();
}

// At <size> or <rect>: their width and height (and x and y).
QRect readBox(QXmlStreamReader& xml)
{
    // Each of the four calls leaves the other edges alone, so the order of the child elements does
    // not matter: x 10 and width 200 give left 10 and width 200 either way.
    QRect box;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("x"))
            box.moveLeft(readNumber(xml));
        else if (name == QLatin1String("y"))
            box.moveTop(readNumber(xml));
        else if (name == QLatin1String("width"))
            box.setWidth(readNumber(xml));
        else if (name == QLatin1String("height"))
            box.setHeight(readNumber(xml));
        else
            xml.skipCurrentElement();
    }
    return box;
}

// At <property>: the box it holds, if it holds one.
bool readProperty(QXmlStreamReader& xml, QRect* box)
{
    bool found = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("size") || xml.name() == QLatin1String("rect")) {
            *box = readBox(xml);
            // If a property holds both a size and a rect, the last one read wins.
            found = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return found;
}

void readLayout(QXmlStreamReader& xml, FormSizes::Form& form);

// At <widget>: the widget and everything inside it.
void readWidget(QXmlStreamReader& xml, bool inLayout, FormSizes::Form& form)
{
    const QString name = xml.attributes().value(QLatin1String("name")).toString();
    FormSizes::Widget widget;
    while (xml.readNextStartElement()) {
        const auto element = xml.name();
        if (element == QLatin1String("property")) {
            const QString property = xml.attributes().value(QLatin1String("name")).toString();
            QRect box;
            // readProperty has already consumed the whole property, so skipping it here loses
            // nothing; properties that hold no box, such as strings, end here.
            if (!readProperty(xml, &box))
                continue;
            if (property == QLatin1String("minimumSize")) {
                widget.minimum = box.size();
            } else if (property == QLatin1String("maximumSize")) {
                widget.maximum = box.size();
            } else if (property == QLatin1String("geometry") && !inLayout) {
                widget.geometry = box;
                widget.placed = true;
            }
        } else if (element == QLatin1String("widget")) {
            readWidget(xml, false, form);
        } else if (element == QLatin1String("layout")) {
            readLayout(xml, form);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The widget is inserted after its children, and a later widget with the same object name
    // replaces an earlier one.
    form.widgets.insert(name, widget);
}

void readLayout(QXmlStreamReader& xml, FormSizes::Form& form)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("item")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("widget"))
                readWidget(xml, true, form);
            else if (xml.name() == QLatin1String("layout"))
                readLayout(xml, form);
            else
                xml.skipCurrentElement();
        }
    }
}
} // namespace

FormSizes::FormSizes(const QString& folder)
{
    QDirIterator files(folder, {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // Forms read before a failing file are kept.
        if (!read(files.next()))
            return;
    }
    // This is reached only when every file was read, so an empty folder gets its own message.
    if (m_forms.isEmpty())
        m_error = QStringLiteral("no form under %1").arg(folder);
}

bool FormSizes::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QXmlStreamReader xml(&file);
    Form form;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("ui")) {
        while (xml.readNextStartElement()) {
            // Only the first top-level widget is read as the form; any later ones are skipped.
            if (xml.name() == QLatin1String("widget") && form.rootName.isEmpty()) {
                form.rootName = xml.attributes().value(QLatin1String("name")).toString();
                readWidget(xml, false, form);
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // A file whose top element is not ui never sets rootName and is reported as having no widget.
    if (xml.hasError() || form.rootName.isEmpty()) {
        m_error = QStringLiteral("%1: %2").arg(path, xml.hasError() ? xml.errorString() : QStringLiteral("no widget"));
        return false;
    }
    // MainWidget.ui is stored as MainWidget, so two files with that name in different subfolders
    // leave only the one read last.
    m_forms.insert(QFileInfo(path).completeBaseName(), form);
    return true;
}

const FormSizes::Form* FormSizes::form(const QString& className) const
{
    const auto found = m_forms.constFind(className);
    // The pointer stays valid while this object lives, since m_forms changes only during
    // construction.
    return found == m_forms.constEnd() ? nullptr : &found.value();
}
