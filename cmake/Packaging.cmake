# What the Debian packages hold, and how CPack builds them (scripts/package drives it). Two
# packages: tolvand (the daemon, its queue client, the diagram tool, the systemd user unit) and
# tolvan (the desktop app with its desktop entry, AppStream metainfo and icon), which needs the
# tolvand of the same version: the app starts the tolvand beside it when no service answers.
include(GNUInstallDirs)

set(TOLVAN_APP_ID com.ostrel.tolvan)
set(TOLVAN_DATA ${CMAKE_SOURCE_DIR}/data)
# The folder every packaged file goes below; the user unit names the daemon by its full path.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The version the programs print for --version, defined on their one-source executables only, so
# a new version recompiles two files.
foreach(program IN ITEMS tolvan tolvand)
    if(TARGET ${program})
        target_compile_definitions(${program} PRIVATE TOLVAN_VERSION="${PROJECT_VERSION}")
    endif()
endforeach()

install(TARGETS tolvand tolvan-queue RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tolvand)
if(TARGET tolvan-diagram)
    install(TARGETS tolvan-diagram RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tolvand)
endif()
if(TARGET tolvan)
    install(TARGETS tolvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tolvan)
endif()

# The files made from data/ at build time (target tolvan_package_files, built by scripts/package
# and by nothing else): the icon's PNG sizes, the compressed man pages and changelogs, the
# packaged user unit.
set(package_files ${CMAKE_BINARY_DIR}/package-files)
set(made "")

# The user unit in contrib/ is the one to copy by hand and runs ~/.local/bin/tolvand; the
# packaged one runs the packaged daemon and drops the hand-install notes.
file(READ ${CMAKE_SOURCE_DIR}/contrib/systemd/tolvand.service unit)
string(REGEX REPLACE "^(#[^\n]*\n)+" "" unit "${unit}")
string(REPLACE "ExecStart=%h/.local/bin/tolvand"
    "ExecStart=${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tolvand" unit "${unit}")
if(NOT unit MATCHES "ExecStart=/")
    message(FATAL_ERROR "contrib/systemd/tolvand.service no longer runs %h/.local/bin/tolvand")
endif()
file(WRITE ${package_files}/tolvand.service "${unit}")
install(FILES ${package_files}/tolvand.service DESTINATION lib/systemd/user COMPONENT tolvand)

# The hicolor theme's sizes (desktops expect 48 at least; menus, docks and the software centre
# pick among the rest), rendered from the one drawing.
set(TOLVAN_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(icon ${TOLVAN_DATA}/icons/${TOLVAN_APP_ID}.svg)
find_program(TOLVAN_RSVG_CONVERT rsvg-convert)
foreach(size IN LISTS TOLVAN_ICON_SIZES)
    set(png ${package_files}/icons/${size}/${TOLVAN_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_files}/icons/${size}
        COMMAND ${TOLVAN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon}
        DEPENDS ${icon} VERBATIM)
    list(APPEND made ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        COMPONENT tolvan)
endforeach()
install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    COMPONENT tolvan)

# Compressed without a name or time stamp, so the same page makes the same bytes.
function(tolvan_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${target}
        DEPENDS ${source} VERBATIM)
endfunction()

set(man_pages tolvand:tolvand tolvan-queue:tolvand tolvan-diagram:tolvand tolvan:tolvan)
foreach(entry IN LISTS man_pages)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 page)
    list(GET entry 1 component)
    tolvan_gzip(${TOLVAN_DATA}/man/${page}.1 ${package_files}/man/${page}.1.gz)
    list(APPEND made ${package_files}/man/${page}.1.gz)
    install(FILES ${package_files}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT ${component})
endforeach()

install(FILES ${TOLVAN_DATA}/${TOLVAN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tolvan)
# The desktop's search asks the running app for agents through the provider this file names.
install(FILES ${TOLVAN_DATA}/${TOLVAN_APP_ID}.search-provider.ini
    DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/search-providers COMPONENT tolvan)
# With it the desktop's bus starts the app when the search asks for agents before the app runs.
install(FILES ${TOLVAN_DATA}/${TOLVAN_APP_ID}.SearchProvider.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services COMPONENT tolvan)
install(FILES ${TOLVAN_DATA}/${TOLVAN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tolvan)

# Each package's documentation folder: the copyright file and the package's changelog, one
# entry for this version dated by the last commit (so two builds of a commit agree).
set(TOLVAN_PACKAGE_RELEASE 1)
set(TOLVAN_MAINTAINER "Tolvan maintainers <maintainers@users.noreply.c-seed-9951a099.example>")
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cD
    OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT changed)
    string(TIMESTAMP changed "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
foreach(package IN ITEMS tolvan tolvand)
    file(WRITE ${package_files}/${package}/changelog.Debian
        "${package} (${PROJECT_VERSION}-${TOLVAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
        "  * Packaged from the project's own build (scripts/package).\n\n"
        " -- ${TOLVAN_MAINTAINER}  ${changed}\n")
    tolvan_gzip(${package_files}/${package}/changelog.Debian
        ${package_files}/${package}/changelog.Debian.gz)
    list(APPEND made ${package_files}/${package}/changelog.Debian.gz)
    install(FILES ${TOLVAN_DATA}/copyright ${package_files}/${package}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

# The guides beside them, as the man pages name them: the app's user guide with the pictures it
# shows, and the daemon's own guide.
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md ${CMAKE_SOURCE_DIR}/docs/window.png
    ${CMAKE_SOURCE_DIR}/docs/conversation.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan COMPONENT tolvan)
install(FILES ${CMAKE_SOURCE_DIR}/docs/tolvand.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvand COMPONENT tolvand)

add_custom_target(tolvan_package_files DEPENDS ${made})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan)
set(CPACK_PACKAGE_VENDOR "Tolvan maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOLVAN_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tolvand)
if(TARGET tolvan)
    list(APPEND CPACK_COMPONENTS_ALL tolvan)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOLVAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Libraries from dpkg-shlibdeps; what is loaded by name at run time is listed by hand below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOLVAND_PACKAGE_NAME tolvand)
set(CPACK_COMPONENT_TOLVAND_DESCRIPTION
    "daemon that watches AI coding agents in panex panes
tolvand runs once per machine beside the panex terminal multiplexer. It reads
what each coding agent (Claude Code, Codex, Grok, pi) is doing from the
multiplexer, the agent's transcript files and the pane's screen, keeps a queue
of the agents that need attention (a question, a plan, a permission, an error,
a finished turn) and types answers into their panes exactly once.
.
This package also holds tolvan-queue, which prints a daemon's attention queue
as it changes, tolvan-diagram, which draws Mermaid diagrams as SVG or text, and
the systemd user unit that keeps tolvand running.")
# git for the review of an agent's changes (gh for its pull requests); an SSH server lets the apps
# of other computers reach this daemon through `tolvand bridge`.
set(CPACK_DEBIAN_TOLVAND_PACKAGE_RECOMMENDS "git")
set(CPACK_DEBIAN_TOLVAND_PACKAGE_SUGGESTS "gh, openssh-server")

set(CPACK_DEBIAN_TOLVAN_PACKAGE_NAME tolvan)
set(CPACK_COMPONENT_TOLVAN_DESCRIPTION
    "desktop app showing which AI coding agents need you
Tolvan shows the coding agents that run in the panes of the panex terminal
multiplexer, on this computer and on machines reached over SSH, and which of
them wait for you. Its tray item and notifications tell when an agent asks; its
window answers questions, plans and permissions, writes to agents, and shows
their panes, a live terminal and an overview of every pane.")
# The QML modules the views import and the fonts they name (with the symbol font for what agents
# print) are loaded at run time, so dpkg-shlibdeps cannot see them; the daemon must be the same
# build as the app.
set(CPACK_DEBIAN_TOLVAN_PACKAGE_DEPENDS
    "tolvand (= ${PROJECT_VERSION}-${TOLVAN_PACKAGE_RELEASE})"
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
    fonts-dejavu-core fonts-symbola)
list(JOIN CPACK_DEBIAN_TOLVAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_TOLVAN_PACKAGE_DEPENDS)
# Without the colour emoji font the app still draws emoji, in the symbol font's outlines.
set(CPACK_DEBIAN_TOLVAN_PACKAGE_RECOMMENDS "openssh-client, fonts-noto-color-emoji")

include(CPack)
