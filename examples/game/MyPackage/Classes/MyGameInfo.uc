// MyGameInfo: rules of the package's game type.
class MyGameInfo extends GameInfo;

var config int ScoreLimit;

function bool CheckEndGame(Pawn Winner)
{
	return Winner.Score >= ScoreLimit;
}

event PlayerJoined(PlayerPawn NewPlayer)
{
	BroadcastMessage(NewPlayer.PlayerName $ " joined.");
}

defaultproperties
{
	ScoreLimit=25
}
