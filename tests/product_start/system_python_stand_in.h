// Tests only: whether the developer tools are installed, as a test says, for the stand-in of the
// system's check that the install tests link in its place.
#pragma once

namespace olvaro::test {

// Sets what the check answers from now on (at the start: installed, as on a system without the
// stub) and counts its questions from zero.
void use_developer_tools(bool installed);

// How often the check was asked since the last use_developer_tools.
int developer_tools_asked();

}  // namespace olvaro::test
