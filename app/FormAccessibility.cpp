/*
 * Shapes what assistive tools see of the form in two ways: a factory registered with Qt supplies a
 * custom interface for the window, and the controls get accessible names directly. The interface
 * derives its count, children and indexes from one filtered list, so the three agree with each
 * other.
 */
#include "FormAccessibility.h"

#include "TForm1.h"

#include "capabilities/Capabilities.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QLineEdit>

namespace quillora {

namespace {

// The window as a frame (a plain widget would be a "filler"), with only the
// parts that are not hidden for good: the menu bar, never shown, and its item
// stay out of the tree.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(shownParts().size()); }

    QAccessibleInterface* child(int index) const override
    {
        // The list is built anew on each call, so an index holds only until a part is shown or
        // hidden.
        const QList<QWidget*> parts = shownParts();
        if (index < 0 || index >= parts.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(parts.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr)
            return -1;
        // An object that is no widget casts to null, which the list never contains, so the result
        // is -1.
        return static_cast<int>(shownParts().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> shownParts() const
    {
        QList<QWidget*> parts;
        for (QObject* child : widget()->children()) {
            auto* part = qobject_cast<QWidget*>(child);
            // isHidden, unlike a test for visibility, keeps the parts of a window that is not yet
            // on screen. Child windows such as dialogs are left out.
            if (part != nullptr && !part->isWindow() && !part->isHidden())
                parts.append(part);
        }
        return parts;
    }
};

QAccessibleInterface* formAccessible(const QString& className, QObject* object)
{
    // The match is on the full class name with its namespace. Null for other classes lets Qt go on
    // to its other factories.
    if (className == QLatin1String(TForm1::staticMetaObject.className()) && object->isWidgetType())
        return new FormAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void describeForScreenReaders(TForm1& form)
{
    // A local static is initialised once, so further forms do not register the factory again.
    static const bool installed = (QAccessible::installFactory(formAccessible), true);
    (void)installed;
    // The boxes must already exist, since capabilityBox finds them among the form's parts by
    // object name.
    for (int n = 1; n <= TForm1::kCapabilityCount; ++n) {
        QCheckBox* box = form.capabilityBox(n);
        const QString group = isAperture(static_cast<std::size_t>(n))
                                  ? QStringLiteral("Aperture")
                                  : QStringLiteral("Shutter speed");
        box->setAccessibleName(group + QLatin1Char(' ') + box->text());
    }
    form.Edit1->setAccessibleName(QStringLiteral("Remark"));
}

} // namespace quillora
