// The shell's server methods, listed for the parser table test (tests/app/Classes/Common/server_methods_test.cpp).
#pragma once

#include "app/shell/AppDelegate.h"
#include "app/shell/Feedback.h"
#include "app/shell/HomePageDefinition.h"
#include "app/shell/HotPatches.h"
#include "app/shell/MessageViewController.h"
#include "app/shell/SecondOperator.h"
#include "app/shell/ServerConfig.h"

namespace Townpass::shell {

using ShellMethods = MethodList<ServerConfigQuery, PatchQuery, HomeDefinitionQuery, SecondOperatorHome, FeedbackSubmit,
                                FeedbackList, FeedbackReadFlag, MessagesQuery, PushSubscribe>;

}  // namespace Townpass::shell
