/*
 * Turns the server's first refusal, either a failure reply or a password change request, into
 * AuthenticationFailed, ending the login.
 */
#include "ruxapilib/reruvu/ssh/LoginAuthenticator.h"

namespace SSH {

void LoginAuthenticator::OnUserAuthFailure(const std::string& methods, bool partialSuccess)
{
    throw AuthenticationFailed(RefusalText(methods, partialSuccess));
}

void LoginAuthenticator::HandleUserAuth_Password_ChangeReq(const std::string&, const std::string&)
{
    throw AuthenticationFailed("Authentication failed: server requests a password change");
}

}  // namespace SSH
