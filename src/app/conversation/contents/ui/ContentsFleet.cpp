#include "app/conversation/contents/ui/ContentsFleet.hpp"

namespace tolvan {

ContentsFleet::ContentsFleet(const Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet) {}

} // namespace tolvan
