print("Olvaro-Demo: die Sprachsteuerung wuerde jetzt zuhoeren.")
