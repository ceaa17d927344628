# The values the register, the regional service node and the database server assigned to an
# installation. Each is a cache variable; its default is a placeholder of the right form, which
# is enough for development, the tests and the demo, and which the register refuses. A release
# build (-DVESK_RELEASE=ON, the package build) stops here while any placeholder is left.

option(VESK_RELEASE "A build for an organisation: every identifier below must be given" OFF)

set(VESK_PLACEHOLDER_IDENTIFIERS "")
set(VESK_MALFORMED_IDENTIFIERS "")

# vesk_identifier(NAME PLACEHOLDER FORM DOC): the cache variable NAME; FORM is a regular
# expression the value should match.
function(vesk_identifier name placeholder form doc)
    set(${name} "${placeholder}" CACHE STRING "${doc}")
    if("${${name}}" STREQUAL "${placeholder}")
        list(APPEND VESK_PLACEHOLDER_IDENTIFIERS ${name})
    elseif(NOT "${${name}}" MATCHES "${form}")
        list(APPEND VESK_MALFORMED_IDENTIFIERS "${name}=${${name}}")
    endif()
    set(VESK_PLACEHOLDER_IDENTIFIERS "${VESK_PLACEHOLDER_IDENTIFIERS}" PARENT_SCOPE)
    set(VESK_MALFORMED_IDENTIFIERS "${VESK_MALFORMED_IDENTIFIERS}" PARENT_SCOPE)
endfunction()

# CMake's regular expressions repeat with * and + only.
string(REPEAT "[0-9a-f]" 4 hex4)
string(REPEAT "[0-9a-f]" 8 hex8)
string(REPEAT "[0-9a-f]" 12 hex12)
set(guid "^${hex8}-${hex4}-${hex4}-${hex4}-${hex12}$")

# The register: written into every request (exchange/).
set(VESK_REGISTER_NAMESPACE "http://egisz.rosminzdrav.ru/iehr/emdr/service/" CACHE STRING
    "Register service namespace of every element the program creates in a request")
vesk_identifier(VESK_CLIENT_ENTITY_ID "00000000-0000-0000-0000-000000000000"
    "${guid}"
    "Client identifier assigned by the register (a lower-case GUID, 8-4-4-4-12), written into clientEntityId")
vesk_identifier(VESK_SYSTEM_ID_PRIMARY "vesk-test-001" "^[a-z0-9-]+$"
    "Primary sending-system identifier assigned by the register (13 characters), written into system")
vesk_identifier(VESK_SYSTEM_ID_SECONDARY "vesk-test-002" "^[a-z0-9-]+$"
    "Secondary sending-system identifier, written into system when the regional node is the second node")
# The regional service node.
vesk_identifier(VESK_SECOND_NODE_HOST "192.0.2.2" "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$"
    "IPv4 address by which the second regional node is recognised in the node's address")
# The region's own sending systems whose documents are handed back to their signers when the
# register refused an employee's key algorithm ("Farmo", the pharmacy system, is fixed).
vesk_identifier(VESK_RESIGN_SYSTEM_1 "emdr-rmis-001" "^emdr-rmis-[0-9][0-9][0-9]$"
    "First register-assigned sending-system identifier of the region's own systems (emdr-rmis-NNN)")
vesk_identifier(VESK_RESIGN_SYSTEM_2 "emdr-rmis-002" "^emdr-rmis-[0-9][0-9][0-9]$"
    "Second register-assigned sending-system identifier of the region's own systems (emdr-rmis-NNN)")
vesk_identifier(VESK_RESIGN_SYSTEM_3 "rmis-region" "."
    "Code of one more of the region's own sending systems")
# The login names of the two other systems on the database server, which no program user may
# take (users/).
vesk_identifier(VESK_OTHER_LOGIN_1 "SENDING" "^[A-Z]+$"
    "Login name of the first other system on the database server (one word, seven capitals)")
vesk_identifier(VESK_OTHER_LOGIN_2 "REGISTER-EXCHANGE" "^[A-Z]+-[A-Z]+$"
    "Login name of the second other system (seventeen characters, two capitalised words joined by a hyphen)")

if(VESK_MALFORMED_IDENTIFIERS)
    list(JOIN VESK_MALFORMED_IDENTIFIERS "\n  " malformed)
    message(WARNING "These identifiers do not have the usual form; check them:\n  ${malformed}")
endif()
if(VESK_PLACEHOLDER_IDENTIFIERS)
    list(JOIN VESK_PLACEHOLDER_IDENTIFIERS ", " placeholders)
    if(VESK_RELEASE)
        list(JOIN VESK_PLACEHOLDER_IDENTIFIERS "=...\n  -D" given)
        message(FATAL_ERROR "A release build needs the identifiers the register and the regional node "
            "assigned to this installation; these still have their placeholders: ${placeholders}.\n"
            "Give them, for example:\n  -D${given}=...\n(README.md, \"Identifiers of an installation\")")
    endif()
    message(STATUS "Test identifiers (not for an organisation): ${placeholders}")
endif()
