# Qt's most used headers, compiled once per build and shared: one header for the rooms that use only
# QtCore, one for those with widgets (tests and benchmarks included). A target shares one with
# kadenzo_use_pch(TARGET CORE|WIDGETS). QtTest stays out of it: its headers depend on per-test macros.
# Each source still includes what it uses; clang-tidy (scripts/tidy.sh) reads them without the header.
set(kadenzo_pch_core_headers
    <QByteArray>
    <QDir>
    <QFile>
    <QFileInfo>
    <QList>
    <QObject>
    <QString>
    <QStringList>
    <QTimer>
    <QVariant>
    <algorithm>
    <functional>
    <memory>
    <string>
    <vector>)
set(kadenzo_pch_widgets_headers
    ${kadenzo_pch_core_headers}
    <QAction>
    <QApplication>
    <QHeaderView>
    <QLabel>
    <QLineEdit>
    <QMessageBox>
    <QPushButton>
    <QTableView>
    <QWidget>)

if(KADENZO_PCH)
    set(kadenzo_pch_source ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
    add_library(kadenzo_pch_core OBJECT ${kadenzo_pch_source})
    target_link_libraries(kadenzo_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(kadenzo_pch_core PRIVATE ${kadenzo_pch_core_headers})
    set_target_properties(kadenzo_pch_core PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

    add_library(kadenzo_pch_widgets OBJECT ${kadenzo_pch_source})
    target_link_libraries(kadenzo_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(kadenzo_pch_widgets PRIVATE ${kadenzo_pch_widgets_headers})
    set_target_properties(kadenzo_pch_widgets PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endif()

# kadenzo_use_pch(TARGET CORE|WIDGETS)
function(kadenzo_use_pch target kind)
    if(NOT kind MATCHES "^(CORE|WIDGETS)$")
        message(FATAL_ERROR "kadenzo_use_pch(${target} ${kind}): the kind is CORE or WIDGETS")
    endif()
    if(KADENZO_PCH)
        string(TOLOWER ${kind} kind)
        target_precompile_headers(${target} REUSE_FROM kadenzo_pch_${kind})
    endif()
endfunction()
