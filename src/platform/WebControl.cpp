#include "WebControl.h"

#include "platform/WebEngineControl.h"

namespace {

WebControl::Factory& factory() {
    static WebControl::Factory current;
    return current;
}

} // namespace

std::unique_ptr<WebControl> WebControl::create() {
    if (factory())
        return factory()();
    return std::make_unique<WebEngineControl>(WebEngineControl::defaultDataFolder());
}

WebControl::Factory WebControl::setFactory(Factory replacement) {
    return std::exchange(factory(), std::move(replacement));
}
