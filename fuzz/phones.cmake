# The readers of phone invitation and pairing replies, the planner, and the agent model catalog.
tevra_fuzz(NAME invitation_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/InvitationRepliesFuzz.cpp
    LIBS tevra_phones tevra_core)
tevra_fuzz(NAME agent_catalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentCatalogFuzz.cpp LIBS tevra_controls)
