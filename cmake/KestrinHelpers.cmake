# Lets a program use the plug-in's shared code (and the JUCE modules compiled
# into it) without compiling JUCE a second time.
function(kestrin_use_shared_code target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Kestrin,INCLUDE_DIRECTORIES>
        ${PROJECT_SOURCE_DIR}/Source)
    target_link_libraries(${target} PRIVATE Kestrin PkgConfig::SYSTEM_CODECS)
endfunction()
