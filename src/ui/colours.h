#pragma once

// The colours of the login view and the setup view, each named once for both.

#include <QColor>

namespace olvaro {

inline const QColor WHITE("#ffffff");
inline const QColor BODY_TEXT("#3a3a3a");     // labels, feature texts, the setup status line
inline const QColor HINT_TEXT("#8a8a8a");     // the login hint, the publisher line
inline const QColor HEADING_TEXT("#161616");  // the feature heading, the product's name
inline const QColor LINE("#e2e2e2");          // separators and the setup view's bottom line

inline const QColor HERO("#0f1624");
inline const QColor ERROR_TEXT("#c0392b");  // the login view's status line
inline const QColor FEATURES("#f5f7fb");
inline const QColor BULLET("#0f8fd8");
inline const QColor FOOTER("#f3f3f3");
inline const QColor FOOTER_TEXT("#5a5a5a");

inline const QColor HEADER("#233257");  // the setup view's header bar

}  // namespace olvaro
