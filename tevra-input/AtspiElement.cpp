/*
 * Holds a tree object either as a libatspi handle given at construction or as a parent and an
 * index, which acc() turns into a handle on first use. The outcome of that one attempt, success or
 * failure, is kept for later calls. address() answers for bulk-read objects from the stored
 * address, so asking for it resolves nothing.
 */
#include "AtspiElement.h"

#include <atspi/atspi.h>

namespace tevra {

AtspiElement::AtspiElement(AtspiAccessible* acc, bool systemWide)
    : m_acc(acc), m_systemWide(systemWide), m_resolved(true) {}

// The parent may be needed long after the caller lets go of it, so a reference is held until acc()
// has used it or the destructor runs.
AtspiElement::AtspiElement(AtspiAccessible* parent, int index)
    : m_parent(static_cast<AtspiAccessible*>(g_object_ref(parent))), m_index(index) {}

AtspiElement::AtspiElement(std::shared_ptr<const AtspiElement> parent, int index, AtspiAddress address)
    : m_index(index), m_bulk(true), m_bulkParent(std::move(parent)), m_address(std::move(address)) {}

AtspiElement::~AtspiElement() {
    if (m_acc)
        g_object_unref(m_acc);
    if (m_parent)
        g_object_unref(m_parent);
}

AtspiAccessible* AtspiElement::acc() const {
    if (m_resolved)
        return m_acc;
    // Set before the attempt, so a failed lookup stays null and is not asked again.
    m_resolved = true;
    AtspiAccessible* parent = m_parent;
    if (m_bulk && m_bulkParent)
        parent = m_bulkParent->acc();
    if (!parent)
        return nullptr;
    GError* error = nullptr;
    m_acc = atspi_accessible_get_child_at_index(parent, m_index, &error);
    if (error) {
        g_error_free(error);
        if (m_acc)
            g_object_unref(m_acc);
        m_acc = nullptr;
    }
    // A bulk-read object is only itself where it was seen: children move.
    if (m_acc && m_bulk && !m_address.path.empty() && m_address.path != ATSPI_OBJECT(m_acc)->path) {
        g_object_unref(m_acc);
        m_acc = nullptr;
    }
    if (m_parent) {
        g_object_unref(m_parent);
        m_parent = nullptr;
    }
    return m_acc;
}

AtspiAddress AtspiElement::address() const {
    if (m_bulk)
        return m_address;
    AtspiAccessible* a = acc();
    if (!a || !ATSPI_OBJECT(a)->app || !ATSPI_OBJECT(a)->path || !ATSPI_OBJECT(a)->app->bus_name)
        return {};
    return {ATSPI_OBJECT(a)->app->bus_name, ATSPI_OBJECT(a)->path};
}

AxRef adoptAtspi(AtspiAccessible* acc) {
    if (!acc)
        return nullptr;
    return std::make_shared<AtspiElement>(acc, false);
}

AtspiAccessible* atspiHandleOf(const AxRef& ref) {
    const auto* e = dynamic_cast<const AtspiElement*>(ref.get());
    return e ? e->acc() : nullptr;
}

} // namespace tevra
