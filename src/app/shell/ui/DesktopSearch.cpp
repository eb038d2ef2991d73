/*
 * Turns search terms into agent ids, ids into result rows and a chosen id into an opened agent, as
 * the desktop's search asks for them step by step. No results are kept between calls: each one
 * queries the agent index afresh, so an id handed out earlier may no longer be found.
 */
#include "app/shell/ui/DesktopSearch.hpp"

#include "app/relay/AgentIntents.hpp"

#include <QDBusMetaType>

#include <set>

namespace tolvan {

DesktopSearch::DesktopSearch(AgentIntents& intents, std::function<void()> raise, QObject* parent)
    : QObject(parent), intents_(intents), raise_(std::move(raise)) {
    // QtDBus can only send this list type, the return value of GetResultMetas, once it is
    // registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

bool DesktopSearch::publish(QDBusConnection bus) {
    // The object comes first, so a caller that sees the name appear finds something behind it; if
    // that fails, the name is not taken.
    return bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService(service);
}

QStringList DesktopSearch::GetInitialResultSet(const QStringList& terms) {
    // Every term must match (the desktop splits what the user typed at spaces); each matches an
    // agent's title or space as the agent index does.
    QStringList ids;
    std::vector<AgentEntity> all = intents_.allEntities();
    for (const AgentEntity& entity : all) {
        // Starts false for an empty list of terms, which therefore finds nothing rather than every
        // agent.
        bool every = !terms.isEmpty();
        for (const QString& term : terms) {
            // Each term is looked up by itself, so for "api fix" one word may match the title and
            // the other the space.
            auto found = intents_.entities(std::string_view(term.toStdString()));
            bool hit = false;
            for (const auto& match : found)
                hit = hit || match.id == entity.id;
            every = every && hit;
        }
        if (every)
            ids.push_back(QString::fromStdString(entity.id));
    }
    return ids;
}

QStringList DesktopSearch::GetSubsearchResultSet(const QStringList& previous,
                                                 const QStringList& terms) {
    QStringList narrowed;
    // Runs the whole search again, then keeps the previous ids that still match, in their previous
    // order. Agents that match only now are not added.
    const QStringList now = GetInitialResultSet(terms);
    for (const QString& id : previous)
        if (now.contains(id))
            narrowed.push_back(id);
    return narrowed;
}

QList<QVariantMap> DesktopSearch::GetResultMetas(const QStringList& ids) {
    std::vector<std::string> wanted;
    for (const QString& id : ids)
        wanted.push_back(id.toStdString());
    QList<QVariantMap> metas;
    for (const AgentEntity& entity : intents_.entities(wanted))
        metas.push_back({{"id", QString::fromStdString(entity.id)},
                         {"name", QString::fromStdString(entity.title)},
                         {"description", QString::fromStdString(entity.subtitle())},
                         {"gicon", QString("com.ostrel.tolvan")}});
    return metas;
}

void DesktopSearch::ActivateResult(const QString& id, const QStringList&, uint) {
    // The explicit vector selects the lookup by id; a bare string would go to the text search.
    auto found = intents_.entities(std::vector<std::string>{id.toStdString()});
    if (found.empty())
        return; // the agent left since the search
    intents_.openAgent(found.front());
    if (raise_)
        raise_();
}

// The terms are not used: this only brings the window forward.
void DesktopSearch::LaunchSearch(const QStringList&, uint) {
    if (raise_)
        raise_();
}

} // namespace tolvan

#include "moc_DesktopSearch.cpp"
