// For tests only: the tokens the next sorts' stems take, in place of drawn ones, so that
// a test can put a file under the very name a sort will choose. The program includes
// none of this.
#pragma once

// `tokens` (six upper-case letters or digits each, kept by the caller) are taken in
// order by the next draws, then drawing goes on as before; null or 0 for none.
void UseRunTokensForTest(const char* const* tokens, int count);
