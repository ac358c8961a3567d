// The record of calls the test plug-ins receive. It lives in a library of its
// own that the tests and the plug-ins share, so it outlasts a plug-in's unloading.
#pragma once

extern "C" {
void vrlp_plugin_call(const char* line);
int vrlp_plugin_call_count();
const char* vrlp_plugin_call_at(int i);
void vrlp_plugin_calls_clear();
}
