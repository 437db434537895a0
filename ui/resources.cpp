#include "ui/resources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE has to be used outside of any namespace.
static void RegisterQuandorResources() {
    Q_INIT_RESOURCE(quandor);
}

namespace quandor {

void InitResources() {
    static std::once_flag once;
    std::call_once(once, RegisterQuandorResources);
}

}  // namespace quandor
