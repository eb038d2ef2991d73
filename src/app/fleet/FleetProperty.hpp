#pragma once
// The fleet's observed properties, in one table. A write tells observers which property changed
// under these rules:
//
// | properties                                             | a write notifies                   |
// |--------------------------------------------------------|------------------------------------|
// | config                                                 | always                             |
// | machines (the list, and any machine's observed field)   | on every change of the list; a     |
// |                                                        | machine's snapshot when it differs,|
// |                                                        | its connection and error on change |
// | screen, selectedMachine, selectedSpace, selectedAgent, | only when the new value differs    |
// | paneRequest, inputRequest, asked, search, cloudStatus, |                                    |
// | notice, settingsCategoryRequest, lastAnswer, sent,     |                                    |
// | needsYouSettled, needsYouMenu, terminalPanes,          |                                    |
// | paletteOpen, paletteCommand, agentSwapReview,          |                                    |
// | libraryOpen, objectRequest, newTaskCommand             |                                    |
// | focusRequest, promptRequest, latestRequest,            | on every raise                     |
// | homeRequest, reviewRequest, entryRequest               |                                    |
// | questionDrafts, commandCache, pendingMessages,          | on every change in place           |
// | messageErrors, drafts, searchHits                      |                                    |
// | exactPrompt (the exact prompt editors, the panes ready | on every change of the three sets  |
// | for one and the panes opening one)                     |                                    |
//
// Navigation writes (screen, selected machine and space, palette and library) that change a value
// also raise the fleet's navigation counter; a change of the selected agent raises the focus
// counter.

namespace tolvan {

enum class FleetProperty {
    config,
    machines,
    screen,
    selectedMachine,
    selectedSpace,
    selectedAgent,
    paneRequest,
    inputRequest,
    asked,
    focusRequest,
    promptRequest,
    search,
    settingsCategoryRequest,
    terminalPanes,
    lastAnswer,
    sent,
    questionDrafts,
    commandCache,
    cloudStatus,
    notice,
    needsYouSettled,
    needsYouMenu,
    pendingMessages,
    messageErrors,
    drafts,
    paletteOpen,
    paletteCommand,
    agentSwapReview,
    searchHits,
    exactPrompt,
    libraryOpen,
    homeRequest,
    objectRequest,
    newTaskCommand,
    latestRequest,
    reviewRequest,
    entryRequest,
    layoutHold,
};

} // namespace tolvan
